// A decode test run with the receiver on the built-in generator: the screenshot of the last frame
// must show the spectrum line with the generator's two tones where they belong.
#include <gtest/gtest.h>

#include <algorithm>
#include <vector>

#include "run_window.h"
#include "screenshot_image.h"

namespace selvane::testing {
namespace {

// The spectrum trace is drawn in light blue (94, 189, 255); nothing else right of the menu column
// (waterfall palette, passband, grid, band-plan strip) comes near that colour.
bool isLine(const unsigned char* p) { return p[0] >= 75 && p[0] <= 125 && p[1] >= 170 && p[1] <= 215 && p[2] >= 230; }

TEST(WindowScreenshot, DecodeRunDrawsTheGeneratorTonesAsPeaks) {
  ScopedTempDir home;
  std::string png = home.file("frame.png");
  RunOptions opt;
  opt.args = {"--frames", "90"};
  opt.env["SELVANE_DECODE_TEST"] = "1";
  opt.env["SELVANE_SCREENSHOT"] = png;
  // The generator's noise floor lies below the default -110 dB; show it.
  const std::string config = home.file("config.json");
  writeFile(config, "{\"dbMin\": -160, \"dbMax\": 0}\n");
  opt.env["SELVANE_CONFIG_TEST"] = config;
  RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("selvane: rendered 90 frames\n"), std::string::npos) << r.out;

  Image image;
  ASSERT_TRUE(loadPng(png, image)) << "no screenshot at " << png;
  ASSERT_EQ(image.width, 1280);
  ASSERT_EQ(image.height, 720);

  // Topmost line pixel per column; -1 where the line does not pass.
  std::vector<int> top(size_t(image.width), -1);
  for (int x = 0; x < image.width; ++x)
    for (int y = 0; y < image.height && top[size_t(x)] < 0; ++y)
      if (isLine(image.at(x, y))) top[size_t(x)] = y;
  int left = 0, right = image.width - 1;
  while (left < image.width && top[size_t(left)] < 0) ++left;
  while (right > left && top[size_t(right)] < 0) --right;
  ASSERT_GT(right - left, image.width / 2) << "no spectrum line drawn";
  // The plot spans the centre area to the right of the 260-pixel menu column.
  EXPECT_GT(left, 260);

  const double span = right - left + 1;
  auto fractionOf = [&](int x) { return (x - left + 0.5) / span; };
  auto highestIn = [&](double from, double to) {
    int best = -1;
    for (int x = left; x <= right; ++x) {
      double f = fractionOf(x);
      if (f < from || f > to || top[size_t(x)] < 0) continue;
      if (best < 0 || top[size_t(x)] < top[size_t(best)]) best = x;
    }
    return best;
  };
  // The noise floor: the median line height.
  std::vector<int> heights;
  for (int x = left; x <= right; ++x)
    if (top[size_t(x)] >= 0) heights.push_back(top[size_t(x)]);
  std::nth_element(heights.begin(), heights.begin() + heights.size() / 2, heights.end());
  int floorY = heights[heights.size() / 2];

  // The strongest peak is tone 0 at +300 kHz of the 2 MHz band: 0.65 of the way across.
  int strongest = highestIn(0.0, 1.0);
  EXPECT_NEAR(fractionOf(strongest), 0.65, 0.01);
  // Tone 1 at -500 kHz (0.25 across) is the highest point away from tone 0, 15 dB weaker.
  int below = highestIn(0.0, 0.62), above = highestIn(0.68, 1.0);
  int second = (below >= 0 && (above < 0 || top[size_t(below)] <= top[size_t(above)])) ? below : above;
  ASSERT_GE(second, 0);
  EXPECT_NEAR(fractionOf(second), 0.25, 0.01);
  EXPECT_LT(top[size_t(strongest)], top[size_t(second)]);
  // Both stand well above the noise floor (the plot is a few hundred pixels high).
  EXPECT_GT(floorY - top[size_t(second)], 40);
  EXPECT_GT(floorY - top[size_t(strongest)], floorY - top[size_t(second)]);
}

}  // namespace
}  // namespace selvane::testing
