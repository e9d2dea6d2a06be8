// The window driven like a user would: xdotool clicks and key presses on a live window under
// Xvfb, checked through what the program saves (config.json, bookmarks.json) and what it draws.
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <string>
#include <vector>

#include "live_window.h"
#include "run_window.h"
#include "screenshot_image.h"

namespace selvane::testing {
namespace {

using nlohmann::json;

// A test run long enough to be ended by the test; the settings file is the named one.
RunOptions liveOptions(const std::string& configPath) {
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = configPath;
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT"};
  return opt;
}

json readJson(const std::string& path) { return json::parse(readFile(path), nullptr, false); }

TEST(WindowInteraction, ClickOnTheSpectrumTunesThereOnTheModeGrid) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  LiveWindow win(liveOptions(config), home.path());
  Rect plot;
  ASSERT_TRUE(win.waitFor("spectrum", plot)) << win.stop().err;
  // 99 .. 101 MHz across the plot; a quarter of the way is 99.5 MHz, on the 100 kHz WFM grid
  // (a few pixels either way snap to the same frequency).
  const int x = plot.x0 + (plot.x1 - plot.x0) / 4;
  ASSERT_TRUE(win.click(x, plot.cy()));
  RunResult r = win.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object()) << readFile(config);
  EXPECT_EQ(saved["centerHz"], 100e6);
  EXPECT_EQ(saved["vfoOffsetHz"], -500e3);
}

// Fractions of the plot width of the start-up state: 99 .. 101 MHz, tuned 100.3 MHz, 150 kHz wide.
int xAt(const Rect& r, double fraction) { return r.x0 + static_cast<int>(fraction * (r.x1 - r.x0) + 0.5); }

TEST(WindowInteraction, DraggingAPassbandEdgeSetsTheBandwidthWithinItsLimits) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  {
    LiveWindow win(liveOptions(config), home.path());
    Rect plot;
    ASSERT_TRUE(win.waitFor("spectrum", plot)) << win.stop().err;
    // The high edge (100.375 MHz) dragged out to 100.45 MHz would be 300 kHz wide: the 200 kHz
    // WFM channel allows 180 kHz.
    ASSERT_TRUE(win.drag(xAt(plot, 0.6875), plot.cy(), xAt(plot, 0.725), plot.cy()));
    RunResult r = win.stop();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    json saved = readJson(config);
    EXPECT_EQ(saved["bandwidthHz"], 180000.0);
    EXPECT_EQ(saved["vfoOffsetHz"], 300e3) << "an edge drag does not move the passband";
  }
  {
    // Next start: the low edge (100.21 MHz) dragged onto the tuned frequency: 3 kHz at least.
    LiveWindow win(liveOptions(config), home.path());
    Rect plot;
    ASSERT_TRUE(win.waitFor("spectrum", plot)) << win.stop().err;
    ASSERT_TRUE(win.drag(xAt(plot, 0.605), plot.cy(), xAt(plot, 0.65), plot.cy()));
    RunResult r = win.stop();
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_EQ(readJson(config)["bandwidthHz"], 3000.0);
  }
}

TEST(WindowInteraction, WaterfallTapTunesButADragDoesNot) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  LiveWindow win(liveOptions(config), home.path());
  Rect fall;
  ASSERT_TRUE(win.waitFor("waterfall", fall)) << win.stop().err;
  // A press that moves 3 pixels is a tap: it tunes 99.5 MHz (100 kHz grid).
  ASSERT_TRUE(win.drag(xAt(fall, 0.25), fall.cy(), xAt(fall, 0.25) + 3, fall.cy()));
  // One that moves 40 pixels pans instead and leaves the tuning alone.
  ASSERT_TRUE(win.drag(xAt(fall, 0.8), fall.cy(), xAt(fall, 0.8) + 40, fall.cy()));
  RunResult r = win.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_EQ(readJson(config)["vfoOffsetHz"], -500e3);
}

TEST(WindowInteraction, TypedFrequencyRetunesKeepingTheVfoOffset) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  LiveWindow win(liveOptions(config), home.path());
  Rect digit;
  ASSERT_TRUE(win.waitFor("digit3", digit)) << win.stop().err;
  ASSERT_TRUE(win.click(digit.cx(), digit.cy()));
  Rect field;
  ASSERT_TRUE(win.waitFor("freq_edit", field)) << "a click on a digit opens the text field";
  // The field takes the keyboard focus in a frame after the release; type only once it has it.
  ASSERT_TRUE(win.waitFor("freq_edit_active", field)) << "the text field takes the keyboard focus";
  // The field starts with its text selected: typing replaces it. Blanks are dropped.
  ASSERT_TRUE(win.type("145.5"));
  ASSERT_TRUE(win.key("Return"));
  // Enter closes the field and the digits come back: only then has the frame taken the entry.
  ASSERT_TRUE(win.waitFor("digit3", digit)) << "Enter ends editing";
  RunResult r = win.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json saved = readJson(config);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["vfoOffsetHz"], 300e3);
  EXPECT_EQ(saved["centerHz"].get<double>() + saved["vfoOffsetHz"].get<double>(), 145.5e6);
}

TEST(WindowInteraction, BookmarkAddedInThePanelIsInTheFileAfterExit) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  LiveWindow win(liveOptions(config), home.path());
  Rect header, name, add;
  ASSERT_TRUE(win.waitFor("bookmarks_header", header)) << win.stop().err;
  ASSERT_TRUE(win.click(header.cx(), header.cy()));
  ASSERT_TRUE(win.waitFor("bm_name", name)) << "the Bookmarks section opens";
  ASSERT_TRUE(win.waitFor("bm_add", add));
  ASSERT_TRUE(win.click(name.cx(), name.cy()));
  ASSERT_TRUE(win.type("Local FM"));
  ASSERT_TRUE(win.click(add.cx(), add.cy()));
  RunResult r = win.stop();
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json list = readJson(home.file("orbalt/bookmarks.json"));
  ASSERT_TRUE(list.is_object()) << readFile(home.file("orbalt/bookmarks.json"));
  ASSERT_TRUE(list.contains("bookmarks"));
  ASSERT_EQ(list["bookmarks"].size(), 1u) << list.dump();
  const json& b = list["bookmarks"][0];
  EXPECT_EQ(b["name"], "Local FM");
  EXPECT_EQ(b["freqHz"], 100.3e6);  // generator centre 100 MHz + 300 kHz VFO offset
  EXPECT_EQ(b["mode"], "WFM");
  EXPECT_EQ(b["bandwidthHz"], 150000.0);
}

// The amateur colour (0x56, 0xB4, 0xE9) at the plan's alpha 0x60 over the plot background.
bool isAmateurStrip(const unsigned char* p) {
  return p[0] >= 27 && p[0] <= 47 && p[1] >= 64 && p[1] <= 84 && p[2] >= 86 && p[2] <= 106;
}

TEST(WindowInteraction, BandPlanStripCoversTheTwoMetreBandOnly) {
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  // Centre 144.5 MHz: the view spans 143.5 .. 145.5 MHz and the 2 m band starts at 144 MHz, a
  // quarter of the way across.
  writeFile(config, "{\"centerHz\": 144500000}\n");
  const std::string png = home.file("frame.png");
  Rect plot;
  std::string why;
  ASSERT_TRUE(captureSpectrumFrame(home.path(), config, png, plot, why)) << why;
  Image image;
  ASSERT_TRUE(loadPng(png, image));
  const int y = plot.y0 + 3;  // inside the 6-pixel bar at the top of the plot
  const int w = plot.x1 - plot.x0;
  int stripLeft = 0, stripRight = 0, leftCount = 0, rightCount = 0;
  for (int x = plot.x0; x < plot.x1; ++x) {
    const double f = double(x - plot.x0) / w;
    if (f < 0.22) ++leftCount, stripLeft += isAmateurStrip(image.at(x, y));
    if (f > 0.6 && f < 0.7) continue;  // the passband (144.8 MHz +- 75 kHz) lightens the bar
    if (f > 0.28) ++rightCount, stripRight += isAmateurStrip(image.at(x, y));
  }
  EXPECT_LT(stripLeft, leftCount / 20) << "below 144 MHz there is no band";
  // Grid lines cross the bar at the ticks.
  EXPECT_GT(stripRight, rightCount * 95 / 100) << "the 2 m band fills the rest of the view";
  // The bar starts at 144 MHz, give or take a pixel.
  int first = -1;
  for (int x = plot.x0; x < plot.x1 && first < 0; ++x)
    if (isAmateurStrip(image.at(x, y))) first = x;
  EXPECT_NEAR(first, plot.x0 + 0.25 * w, 2.0);
}

}  // namespace
}  // namespace selvane::testing
