// The window's run loop seen from outside: frame counts, start failures and the closing line.
#include <gtest/gtest.h>

#include "run_window.h"

namespace selvane::testing {
namespace {

TEST(WindowRun, TestRunDrawsTheFramesAskedForAndSaysSo) {
  for (int frames : {0, 5}) {
    ScopedTempDir home;
    RunOptions opt;
    opt.args = {"--frames", std::to_string(frames)};
    RunResult r = runSelvane(opt, home.path());
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.out.find("selvane: rendered " + std::to_string(frames) + " frames\n"),
              std::string::npos)
        << r.out;
    // Without SELVANE_CONFIG_TEST a test run reads and writes no configuration.
    EXPECT_FALSE(fileExists(home.file("orbalt"))) << "frames " << frames;
    EXPECT_EQ(r.out.find("config applied"), std::string::npos);
  }
}

TEST(WindowRun, NoDisplayFailsToStartWithExitCodeOne) {
  ScopedTempDir home;
  RunOptions opt;
  opt.args = {"--frames", "3"};
  opt.underXvfb = false;
  opt.unset = {"DISPLAY", "WAYLAND_DISPLAY"};
  RunResult r = runSelvane(opt, home.path());
  EXPECT_EQ(r.exitCode, 1);
  EXPECT_NE(r.err.find("selvane: glfwInit failed\n"), std::string::npos) << r.err;
  EXPECT_EQ(r.out.find("rendered"), std::string::npos);
}

}  // namespace
}  // namespace selvane::testing
