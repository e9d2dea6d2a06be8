// The once-per-second audio-output watchdog on a real (dummy) JACK device.
#include <gtest/gtest.h>
#include <imgui.h>

#include <chrono>
#include <memory>
#include <thread>

#include "gui/app_window.h"
#include "tests/support/jack_server.h"
#include "tests/support/retry_until.h"

namespace selvane::gui {
namespace {

// An ImGui context whose clock the test moves by hand (the watchdog reads ImGui time).
class ImGuiClock {
 public:
  ImGuiClock() {
    ImGui::CreateContext();
    ImGuiIO& io = ImGui::GetIO();
    io.IniFilename = nullptr;
    io.DisplaySize = ImVec2(64, 64);
    unsigned char* pixels = nullptr;
    int w = 0, h = 0;
    io.Fonts->GetTexDataAsRGBA32(&pixels, &w, &h);
  }
  ~ImGuiClock() { ImGui::DestroyContext(); }
  void advance(float seconds) {
    ImGui::GetIO().DeltaTime = seconds;
    ImGui::NewFrame();
    ImGui::EndFrame();
  }
};

TEST(AppWindowAudioWatchdog, ReopensAStoppedOutputOncePerSecond) {
  auto server = std::make_unique<testkit::JackDummyServer>();
  ASSERT_TRUE(server->ready()) << server->failure();
  const auto window = testkit::makeUntil([] { return std::make_unique<AppWindow>("", false); },
                                         [](const auto& w) { return w->receiver().audioOutput().isActive(); });
  AppWindow& w = *window;
  audio::AudioOutput& out = w.receiver().audioOutput();
  ASSERT_TRUE(out.openedOnce());

  ImGuiClock clock;
  clock.advance(0.5f);
  w.pollAudioOutput();  // before one second has passed: nothing is checked
  clock.advance(0.7f);
  w.pollAudioOutput();  // the stream runs: only the time is recorded
  EXPECT_TRUE(w.audioStatus().empty());

  // The stream stops (as when a device fails); the device itself is still there.
  out.close();
  ASSERT_FALSE(out.isActive());

  clock.advance(0.5f);
  w.pollAudioOutput();  // less than a second since the last check
  EXPECT_TRUE(w.audioStatus().empty());
  clock.advance(0.6f);
  w.pollAudioOutput();
  EXPECT_EQ(w.audioRestarts(), 1);
  EXPECT_EQ(w.audioStatus(), "output device stopped and was restarted (1 time)");
  EXPECT_TRUE(out.isActive());

  out.close();
  clock.advance(1.0f);
  w.pollAudioOutput();
  EXPECT_EQ(w.audioStatus(), "output device stopped and was restarted (2 times)");
}

// The sound server itself goes away under a playing stream. Closing that stream must not hang the
// window's thread; the watchdog goes on checking once a second.
TEST(AppWindowAudioWatchdog, ServerThatGoesAwayNeverBlocksTheCheck) {
  auto server = std::make_unique<testkit::JackDummyServer>();
  ASSERT_TRUE(server->ready()) << server->failure();
  const auto window = testkit::makeUntil([] { return std::make_unique<AppWindow>("", false); },
                                         [](const auto& w) { return w->receiver().audioOutput().isActive(); });
  AppWindow& w = *window;
  audio::AudioOutput& out = w.receiver().audioOutput();
  ASSERT_TRUE(out.isActive());

  server.reset();  // stopped by its PID
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (out.isActive() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  ASSERT_FALSE(out.isActive()) << "the stream still runs without its server";

  ImGuiClock clock;
  for (int second = 1; second <= 3; ++second) {
    clock.advance(1.0f);
    const auto start = std::chrono::steady_clock::now();
    w.pollAudioOutput();
    const double took = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(took, 5.0) << "check " << second;  // a hang lasts minutes
    EXPECT_EQ(w.audioStatus(), "audio output stopped and could not be reopened");
  }
}

}  // namespace
}  // namespace selvane::gui
