// The "Map" window of the real program with the example track source, over the example basemap
// or over the built-in coastline. Each run keeps its screenshot in the build tree
// (window_map_basemap.png, window_map_coastline.png) for people to look at.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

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

}  // namespace
}  // namespace selvane::testing
