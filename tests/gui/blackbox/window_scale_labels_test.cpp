// The spectrum's scale labels in the real window: frequency labels that would run together at the
// end of the axis, and a dB label under a band-plan name, are left out. The screenshot is saved
// under the build's "screenshots" folder for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

#include "live_window.h"
#include "run_window.h"
#include "screenshot_image.h"

namespace selvane::testing {
namespace {

// Scale labels are white at alpha 110 over the plot background: (115, 116, 118). Band-plan names
// are brighter and grid lines darker.
bool isScaleLabel(const unsigned char* p) {
  return std::abs(p[0] - 115) <= 8 && std::abs(p[1] - 116) <= 8 && std::abs(p[2] - 118) <= 8;
}

int labelPixels(const Image& image, int x0, int y0, int x1, int y1) {
  int n = 0;
  for (int y = y0; y < y1; ++y)
    for (int x = x0; x < x1; ++x) n += isScaleLabel(image.at(x, y));
  return n;
}

TEST(WindowScaleLabels, LabelsThatWouldOverlapAreLeftOut) {
  ScopedTempDir home;
  // 99 .. 101 MHz inside the FM broadcast band, whose name is written at the plot's top left,
  // where the 0 dB label would be; ticks every 200 kHz, the last at the axis's right end.
  const std::string config = home.file("config.json");
  writeFile(config, "{\"centerHz\": 100000000, \"dbMin\": -100, \"dbMax\": 0, \"bandPlanOverlay\": true}\n");
  const std::string folder = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  const std::string png = folder + "/spectrum_scale_labels.png";
  Rect plot;
  std::string why;
  ASSERT_TRUE(captureSpectrumFrame(home.path(), config, png, plot, why)) << why;
  Image image;
  ASSERT_TRUE(loadPng(png, image));
  const int w = plot.x1 - plot.x0, h = plot.y1 - plot.y0;

  // Axis labels sit 4 pixels below the plot, 13 high. Ticks at tenths of the width.
  const int axisTop = plot.y1 + 4, axisBottom = plot.y1 + 18;
  auto tickX = [&](int k) { return plot.x0 + k * w / 10; };
  for (int k = 0; k < 10; ++k)
    EXPECT_GT(labelPixels(image, tickX(k) - 12, axisTop, tickX(k) + 13, axisBottom), 0) << "no label at tick " << k;
  // "100.8 MHz" is centred on its tick, 32 pixels each way; "101.0 MHz", pushed inside the end,
  // would run into it and is not drawn.
  EXPECT_EQ(labelPixels(image, tickX(9) + 34, axisTop, plot.x1, axisBottom), 0) << "a label at the axis's right end";

  // The 0 dB label would be 4 pixels right of the left edge and 2 below the top, under
  // "FM broadcast"; the -10 dB label below the name stays.
  EXPECT_EQ(labelPixels(image, plot.x0 + 2, plot.y0 + 1, plot.x0 + 16, plot.y0 + 17), 0) << "0 dB under the band name";
  const int minus10 = plot.y0 + h / 10;
  EXPECT_GT(labelPixels(image, plot.x0 + 2, minus10 + 2, plot.x0 + 30, minus10 + 16), 10) << "no -10 dB label";
}

}  // namespace
}  // namespace selvane::testing
