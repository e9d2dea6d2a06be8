#pragma once
// OpenGL textures of the plugin windows: map tiles for the tile cache (through its texture
// sink) and decoded pictures. GUI thread, with the window's GL context current.
#include <cstdint>
#include <vector>

#include "core/decoded_image.h"
#include "core/texture_sink.h"

namespace selvane::gui {

class GlTextureSink final : public core::TextureSink {
 public:
  uint32_t createRgbTexture(uint32_t width, uint32_t height, const uint8_t* rgb) override;
  void deleteTexture(uint32_t texture) override;
};

// Uploads the picture into `texture`, made first when it is 0: linear minification, nearest
// magnification, clamped edges. Grey pictures are expanded to RGB on the way.
void uploadPictureTexture(uint32_t& texture, const core::DecodedImage& image,
                          std::vector<uint8_t>& scratch);
void deleteGlTexture(uint32_t texture);

}  // namespace selvane::gui
