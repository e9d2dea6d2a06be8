#pragma once
// A decoded picture as the web server hands it out: its description and the BMP file bytes.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::net {

struct WebImage {
  std::string plugin;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  bool complete = false;
  std::uint64_t revision = 0;
  std::vector<std::uint8_t> bmp;  // empty when the picture could not be encoded
};

}  // namespace selvane::net
