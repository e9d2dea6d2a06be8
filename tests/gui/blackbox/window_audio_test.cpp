// The window when its sound server goes away under it.
#include <gtest/gtest.h>

#include <memory>
#include <nlohmann/json.hpp>

#include "live_window.h"
#include "run_window.h"
#include "tests/support/jack_server.h"

namespace selvane::testing {
namespace {

// The stream's host dies while the window plays through it: the window goes on drawing while
// its watchdog tries to reopen the output, and a SIGTERM still ends the run through the final
// save.
TEST(WindowAudio, SoundServerThatGoesAwayLeavesTheWindowRunning) {
  auto jack = std::make_unique<testkit::JackDummyServer>();
  ASSERT_TRUE(jack->ready()) << jack->failure();
  ScopedTempDir home;
  const std::string config = home.file("config.json");
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = config;
  opt.unset = {"SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT"};
  LiveWindow window(opt, home.path());
  Rect plot;
  ASSERT_TRUE(window.waitFor("spectrum", plot)) << window.stop().err;
  window.pause(1500);  // playing, and the watchdog has looked at the stream

  jack.reset();  // stopped by its PID
  window.pause(2500);  // the watchdog has found the stream stopped and tried to reopen it
  const long before = window.frameCount();
  window.pause(2500);  // and tries again, once a second
  EXPECT_GT(window.frameCount(), before + 5) << "the window stopped drawing";

  const RunResult result = window.stop();
  EXPECT_EQ(result.exitCode, 0) << result.err;
  const nlohmann::json saved = nlohmann::json::parse(readFile(config), nullptr, false);
  ASSERT_TRUE(saved.is_object()) << "no final save";
  EXPECT_EQ(saved["telemetryCleanExit"], true);
}

}  // namespace
}  // namespace selvane::testing
