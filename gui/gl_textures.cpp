/*
 * Creates, fills and deletes OpenGL 2D textures for the tile cache's texture sink and for decoded
 * pictures. makeTexture sets the shared parameters and leaves the new texture bound, and both
 * uploads rely on that binding.
 */
#include "gui/gl_textures.h"

#include <GL/gl.h>

namespace selvane::gui {

namespace {

// Returns 0 when glGenTextures gave no name; the texture stays bound for the upload that follows.
GLuint makeTexture(GLint magFilter) {
  GLuint t = 0;
  glGenTextures(1, &t);
  glBindTexture(GL_TEXTURE_2D, t);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, magFilter);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
  return t;
}

}  // namespace

uint32_t GlTextureSink::createRgbTexture(uint32_t width, uint32_t height, const uint8_t* rgb) {
  const GLuint t = makeTexture(GL_LINEAR);
  if (t == 0) return 0;
  // Rows are tightly packed: a 5-pixel RGB row is 15 bytes, which is not a multiple of the default
  // alignment of 4.
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(width), static_cast<GLsizei>(height), 0,
               GL_RGB, GL_UNSIGNED_BYTE, rgb);
  return t;
}

void GlTextureSink::deleteTexture(uint32_t texture) { deleteGlTexture(texture); }

void deleteGlTexture(uint32_t texture) {
  if (texture == 0) return;
  const GLuint t = texture;
  glDeleteTextures(1, &t);
}

void uploadPictureTexture(uint32_t& texture, const core::DecodedImage& image,
                          std::vector<uint8_t>& scratch) {
  // Format 2 is read as 3 bytes per pixel and any other as 1. An empty picture or a short pixel
  // buffer leaves the texture untouched.
  const size_t bytesPerPixel = image.format == 2 ? 3 : 1;
  if (image.width == 0 || image.height == 0 ||
      image.pixels.size() < size_t{image.width} * image.height * bytesPerPixel)
    return;
  // An existing texture is reused, so repeated uploads overwrite its storage instead of making new
  // names.
  if (texture == 0) texture = makeTexture(GL_NEAREST);
  if (texture == 0) return;
  const size_t pixels = size_t{image.width} * image.height;
  const uint8_t* rgb = image.pixels.data();
  if (image.format != 2) {
    scratch.resize(pixels * 3);
    // Each grey byte is copied into R, G and B of the scratch buffer, which is reused between
    // calls.
    for (size_t i = 0; i < pixels; ++i) scratch[3 * i] = scratch[3 * i + 1] = scratch[3 * i + 2] = image.pixels[i];
    rgb = scratch.data();
  }
  glBindTexture(GL_TEXTURE_2D, texture);
  // The filters are set again because the texture passed in may not have come from makeTexture.
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
  glPixelStorei(GL_UNPACK_ALIGNMENT, 1);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGB, static_cast<GLsizei>(image.width),
               static_cast<GLsizei>(image.height), 0, GL_RGB, GL_UNSIGNED_BYTE, rgb);
}

}  // namespace selvane::gui
