// Band-plan names in the real window at 2 MS/s, where the shipped plans overlap: every name is
// written once and in the clear, the narrower band's name is the one written, and a name left out
// leaves the dB scale alone. The screenshots are saved under the build's "screenshots" folder for
// people to look at.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include "live_window.h"
#include "run_window.h"
#include "screenshot_image.h"

namespace selvane::testing {
namespace {

// Names are (235, 235, 235) at alpha 200, (186, 186, 187) over the plot. Where two names, or a
// name and another text, share a pixel it comes out brighter (224 over a name).
bool isGrey(const unsigned char* p) { return std::max({p[0], p[1], p[2]}) - std::min({p[0], p[1], p[2]}) <= 12; }
bool isNameInk(const unsigned char* p) { return isGrey(p) && p[0] >= 160; }
bool isInkedTwice(const unsigned char* p) { return isGrey(p) && p[0] >= 205; }
// The dB labels: white at alpha 110 over the plot.
bool isScaleLabel(const unsigned char* p) {
  return std::abs(p[0] - 115) <= 8 && std::abs(p[1] - 116) <= 8 && std::abs(p[2] - 118) <= 8;
}

constexpr int kCharWidth = 7;  // the built-in font

struct Name {
  double startHz;  // the band's lower edge (the name starts 3 pixels right of it, or of the view)
  const char* text;
};

struct Case {
  double centreHz;
  std::vector<Name> names;  // every name the strip writes
  bool zeroDbLabel;         // the 0 dB label at the plot's top left, under no name
};

TEST(WindowBandNames, OverlappingBandsWriteTheNarrowerNameOnceAndInTheClear) {
  const Case cases[] = {
      // "DME / SSR" (960 .. 1215 MHz) and ADS-B both start at the left edge.
      {1090e6, {{1089e6, "ADS-B / Mode S 1090 MHz"}}, false},
      // VHF land mobile (146 .. 174 MHz) and VHF marine both start at the left edge.
      {161.7e6, {{156e6, "VHF marine"}}, false},
      // VHF land mobile at the left edge would run into VHF marine, 100 pixels in.
      {156.8e6, {{156e6, "VHF marine"}}, true},
      // CB radio starts 4 pixels right of "ISM 27 MHz".
      {27.1e6, {{26.957e6, "ISM 27 MHz"}, {28e6, "10 m"}}, true},
      {100e6, {{87.5e6, "FM broadcast"}}, false},
  };
  const std::string folder = std::string(SELVANE_BINARY_DIR) + "/screenshots";
  std::filesystem::create_directories(folder);
  for (const Case& c : cases) {
    char at[32];
    std::snprintf(at, sizeof at, "%.1f MHz", c.centreHz / 1e6);
    SCOPED_TRACE(at);
    ScopedTempDir home;
    const std::string config = home.file("config.json");
    writeFile(config, "{\"centerHz\": " + std::to_string(c.centreHz) + ", \"bandPlanOverlay\": true}\n");
    const std::string png = folder + "/band_names_" + std::to_string(static_cast<long>(c.centreHz / 1e5)) + ".png";
    Rect plot;
    std::string why;
    ASSERT_TRUE(captureSpectrumFrame(home.path(), config, png, plot, why)) << why;
    Image image;
    ASSERT_TRUE(loadPng(png, image));

    // Names sit 1 pixel below the 6-pixel bar, 13 high; the view is 2 MHz wide.
    const int w = plot.x1 - plot.x0, top = plot.y0 + 7, bottom = plot.y0 + 20;
    std::vector<bool> inked(size_t(w), false);
    int twice = 0;
    for (int y = top; y < bottom; ++y)
      for (int x = plot.x0; x < plot.x1; ++x) {
        const unsigned char* p = image.at(x, y);
        if (isNameInk(p)) inked[size_t(x - plot.x0)] = true;
        twice += isInkedTwice(p);
      }
    EXPECT_EQ(twice, 0) << "name pixels written twice";

    std::vector<bool> expected(size_t(w), false);
    for (const Name& n : c.names) {
      const double edge = std::max(0.0, (n.startHz - (c.centreHz - 1e6)) / 2e6 * w);
      const int x0 = static_cast<int>(edge + 3.0), x1 = x0 + kCharWidth * static_cast<int>(std::string(n.text).size());
      ASSERT_LE(x1, w);
      auto inkIn = [&](int a, int b) { return std::any_of(inked.begin() + a, inked.begin() + b, [](bool i) { return i; }); };
      EXPECT_TRUE(inkIn(x0, x0 + kCharWidth)) << "\"" << n.text << "\" does not start at x " << x0;
      EXPECT_TRUE(inkIn(x1 - kCharWidth, x1)) << "\"" << n.text << "\" does not end at x " << x1;
      std::fill(expected.begin() + x0, expected.begin() + x1, true);
    }
    int stray = 0;
    for (int x = 0; x < w; ++x) stray += inked[size_t(x)] && !expected[size_t(x)];
    EXPECT_EQ(stray, 0) << "columns of a name that should not be written";

    int scale = 0;
    for (int y = plot.y0 + 1; y < plot.y0 + 17; ++y)
      for (int x = plot.x0 + 2; x < plot.x0 + 16; ++x) scale += isScaleLabel(image.at(x, y));
    EXPECT_EQ(scale > 10, c.zeroDbLabel) << scale << " pixels of the 0 dB label";
  }
}

}  // namespace
}  // namespace selvane::testing
