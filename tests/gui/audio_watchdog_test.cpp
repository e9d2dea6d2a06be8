// The once-per-second audio-output watchdog on a real (dummy) JACK device.
#include <gtest/gtest.h>
#include <imgui.h>

#include <memory>

#include "gui/app_window.h"
#include "tests/support/jack_server.h"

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
  AppWindow w("", false);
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

}  // namespace
}  // namespace selvane::gui
