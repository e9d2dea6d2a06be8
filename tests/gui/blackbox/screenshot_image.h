#pragma once
// A screenshot the program wrote (SELVANE_SCREENSHOT), loaded as 8-bit RGB.
#include <string>
#include <vector>

namespace selvane::testing {

struct Image {
  int width = 0, height = 0;
  std::vector<unsigned char> rgb;
  const unsigned char* at(int x, int y) const { return &rgb[(size_t(y) * width + x) * 3]; }
};

bool loadPng(const std::string& path, Image& image);

}  // namespace selvane::testing
