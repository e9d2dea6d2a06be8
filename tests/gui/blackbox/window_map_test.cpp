// The "Map" window of the real program with the example track source, over the example basemap
// or over the built-in coastline, and alone with a track source that opens no other window. Each
// run keeps its screenshot in the build tree (window_map_basemap.png, window_map_coastline.png,
// window_map_alone.png) for people to look at.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "live_window.h"
#include "run_window.h"
#include "screenshot_image.h"
#include "tests/support/test_plugins.h"

namespace selvane::testing {
namespace {

namespace fs = std::filesystem;

size_t countNear(const Image& img, int r, int g, int b, int tolerance) {
  size_t n = 0;
  for (int y = 0; y < img.height; ++y)
    for (int x = 0; x < img.width; ++x) {
      const unsigned char* p = img.at(x, y);
      n += std::abs(p[0] - r) <= tolerance && std::abs(p[1] - g) <= tolerance && std::abs(p[2] - b) <= tolerance;
    }
  return n;
}

struct MapRun {
  RunResult result;
  Image shot;
  std::string config;
};

MapRun runWithPlugins(bool withBasemap, const std::string& shotName) {
  ScopedTempDir folder;
  fs::create_directories(folder.file("bin/plugins"));
  fs::copy_file(SELVANE_EXE, folder.file("bin/selvane"));
  const std::string plugins = folder.file("bin/plugins");
  EXPECT_TRUE(testkit::copyTestPlugin("track_source.so", plugins));
  if (withBasemap) {
    EXPECT_TRUE(testkit::copyTestPlugin("basemap.so", plugins));
  }
  // A saved map place in the lower left, clear of the panel and the decoder output windows, so
  // the screenshot shows the map and the final save shows that the place is kept.
  const std::string config = folder.file("config.json");
  writeFile(config, "{\"mapWindowWidth\": 560, \"mapWindowHeight\": 358, \"mapWindowX\": 0, \"mapWindowY\": 362}\n");
  const std::string png = std::string(SELVANE_BINARY_DIR) + "/" + shotName;
  RunOptions opt;
  opt.executable = folder.file("bin/selvane");
  opt.args = {"--frames", "40"};
  opt.env = {{"SELVANE_SCREENSHOT", png}, {"SELVANE_CONFIG_TEST", config}};
  MapRun run;
  run.result = runSelvane(opt, folder.path());
  EXPECT_TRUE(loadPng(png, run.shot)) << png;
  run.config = readFile(config);
  return run;
}

TEST(WindowMap, TilesTargetsAndDetailsWithTheExamplePlugins) {
  MapRun run = runWithPlugins(true, "window_map_basemap.png");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  // The aircraft glyph in its kind colour, the station and the sonde in theirs.
  EXPECT_GT(countNear(run.shot, 235, 40, 40, 0), 10u);
  EXPECT_GT(countNear(run.shot, 255, 210, 120, 0), 5u);
  // No coastline over the tiles.
  EXPECT_EQ(countNear(run.shot, 96, 116, 136, 0), 0u);
  // The map window stayed where it was saved.
  EXPECT_NE(run.config.find("\"mapWindowY\": 362"), std::string::npos) << run.config;
  EXPECT_NE(run.config.find("\"mapWindowWidth\": 560"), std::string::npos) << run.config;
}

TEST(WindowMap, CoastlineWithoutABasemap) {
  MapRun run = runWithPlugins(false, "window_map_coastline.png");
  ASSERT_EQ(run.result.exitCode, 0) << run.result.err;
  EXPECT_GT(countNear(run.shot, 235, 40, 40, 0), 10u);
  EXPECT_GT(countNear(run.shot, 96, 116, 136, 6), 100u);
}

// A track source without a panel opens only the map: in the 1280 x 720 main window it keeps its
// default size within the free area (right of the side column, below the transport bar) instead
// of a share meant for several windows.
TEST(WindowMap, LoneMapKeepsItsDefaultSize) {
  ScopedTempDir folder;
  fs::create_directories(folder.file("bin/plugins"));
  fs::copy_file(SELVANE_EXE, folder.file("bin/selvane"));
  ASSERT_TRUE(testkit::copyTestPlugin("alone/track_source_alone.so", folder.file("bin/plugins")));
  RunOptions opt;
  opt.executable = folder.file("bin/selvane");
  opt.args = {"--frames", "1000000"};
  LiveWindow win(opt, folder.path());
  Rect map;
  ASSERT_TRUE(win.waitFor("window:map", map)) << win.stop().err;
  win.settle();
  ASSERT_TRUE(win.waitFor("window:map", map));
  const std::string png = std::string(SELVANE_BINARY_DIR) + "/window_map_alone.png";
  std::remove(png.c_str());
  EXPECT_TRUE(win.capture(png));
  RunResult result = win.stop();
  ASSERT_EQ(result.exitCode, 0) << result.err;
  EXPECT_GE(map.x0, 260);  // right of the side column
  EXPECT_GE(map.y0, 50);   // below the transport bar
  EXPECT_LE(map.x1, 1280);
  EXPECT_LE(map.y1, 720);
  // The free area is about 1000 x 660 and the default 1088 wide: the map takes the free width;
  // a quarter of the area would be about 500 x 330.
  EXPECT_GE(map.x1 - map.x0, 950) << map.x0 << " " << map.x1;
  EXPECT_GE(map.y1 - map.y0, 500) << map.y0 << " " << map.y1;
  Image shot;
  ASSERT_TRUE(loadPng(png, shot)) << png;
  EXPECT_GT(countNear(shot, 235, 40, 40, 0), 10u);  // the aircraft on the canvas
}

}  // namespace
}  // namespace selvane::testing
