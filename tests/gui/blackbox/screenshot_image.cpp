/*
 * Loads a PNG through stb_image, asking for three channels whatever the file holds, and copies its
 * pixels into the Image's RGB buffer.
 */
#include "screenshot_image.h"

#include <stb_image.h>

namespace selvane::testing {

bool loadPng(const std::string& path, Image& image) {
  int channels = 0;
  unsigned char* data = stbi_load(path.c_str(), &image.width, &image.height, &channels, 3);
  if (!data) return false;
  image.rgb.assign(data, data + size_t(image.width) * image.height * 3);
  stbi_image_free(data);
  return true;
}

}  // namespace selvane::testing
