// The window object without a screen: tune requests from other threads and the autosave with an
// injected clock.
#include "tests/support/scoped_temp_dir.h"
#include "gui/app_window.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <thread>

namespace selvane::gui {
namespace {

double centre(AppWindow& w) { return w.receiver().activeSource()->centerFrequencyHz(); }

TEST(AppWindowRetune, OtherThreadsAreQueuedUntilTheNextFrame) {
  AppWindow w("", false);
  w.retune(145e6);  // GUI thread: at once
  EXPECT_EQ(centre(w), 145e6);

  std::thread([&] { w.retune(433e6); }).join();
  EXPECT_EQ(centre(w), 145e6) << "another thread must not touch the active source";
  w.applyQueuedRetunes();
  EXPECT_EQ(centre(w), 433e6);

  // A newer request replaces an older one that was not applied yet.
  std::thread([&] {
    w.retune(7.1e6);
    w.retune(14.2e6);
  }).join();
  w.applyQueuedRetunes();
  EXPECT_EQ(centre(w), 14.2e6);
  w.applyQueuedRetunes();  // nothing pending: nothing changes
  EXPECT_EQ(centre(w), 14.2e6);
}

class AppWindowAutosave : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_ = temp_.path();
    path_ = (folder_ / "config.json").string();
  }
  bool written() const { return std::filesystem::exists(path_); }
  nlohmann::json saved() const {
    std::ifstream in(path_);
    std::stringstream s;
    s << in.rdbuf();
    return nlohmann::json::parse(s.str(), nullptr, false);
  }

  testkit::ScopedTempDir temp_;
  std::filesystem::path folder_;
  std::string path_;
};

TEST_F(AppWindowAutosave, WritesTwoSecondsAfterTheLastChangeOnly) {
  AppWindow w(path_, false);
  EXPECT_FALSE(written()) << "loading a missing file writes nothing";
  w.maybeAutosave(1.0);
  w.maybeAutosave(5.0);
  EXPECT_FALSE(written()) << "nothing changed";

  app::Config cfg = w.currentConfig();
  cfg.volume = 0.25f;
  w.applyConfig(cfg);
  w.maybeAutosave(10.0);
  w.maybeAutosave(11.0);
  cfg.mode = "AM";
  w.applyConfig(cfg);
  w.maybeAutosave(11.5);  // a second change restarts the delay
  w.maybeAutosave(13.4);
  EXPECT_FALSE(written());
  w.maybeAutosave(13.5);
  ASSERT_TRUE(written());
  nlohmann::json j = saved();
  EXPECT_EQ(j["mode"], "AM");
  EXPECT_FLOAT_EQ(j["volume"].get<float>(), 0.25f);
  EXPECT_EQ(j["telemetryCleanExit"], false) << "only the final save marks a clean exit";
}

}  // namespace
}  // namespace selvane::gui
