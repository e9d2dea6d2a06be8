#pragma once
// One picture of an image decoder as the window keeps it: refreshed by the decoder runner every
// frame, drawn by the picture windows, saved as BMP and served to the browser.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::core {

struct DecodedImage {
  std::string source;       // the plugin's name
  uint32_t width = 0;
  uint32_t height = 0;
  uint32_t format = 0;      // 1 grey, 2 RGB (three bytes per pixel)
  bool complete = false;
  uint64_t sequence = 0;    // the plugin's picture number
  std::vector<uint8_t> pixels;  // rows top first, packed without padding
  uint64_t revision = 0;    // +1 whenever a picture is copied in; 0 = never
};

}  // namespace selvane::core
