// The run loop's wait after each frame: frame durations in, waits out.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "gui/frame_pacing.h"

namespace selvane::gui {
namespace {

// Each row gives a frame time, an iconified flag, a refresh rate and the expected wait, which is
// the minimum period minus the frame time, floored at 0. For example, at 60 Hz a 4 ms frame waits
// 1/60 − 0.004 ≈ 12.67 ms. A refresh rate of 0 or NaN counts as 60 Hz. Iconified runs use 1/15 s
// whatever the rate. A negative frame time waits a whole period, and a NaN frame time waits 0.
TEST(FramePacing, WaitTable) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    const char* name;
    double frameSeconds;
    bool iconified;
    double refreshHz;
    double wait;
  } cases[] = {
      {"fast frame, unpaced swap", 0.004, false, 60.0, 1.0 / 60 - 0.004},
      {"empty frame", 0.0, false, 60.0, 1.0 / 60},
      {"frame of a whole period (a display that paces the swap)", 1.0 / 60, false, 60.0, 0.0},
      {"slow frame (software renderer)", 0.020, false, 60.0, 0.0},
      {"unknown refresh rate counts as 60 Hz", 0.004, false, 0.0, 1.0 / 60 - 0.004},
      {"slower display paces its own swap", 1.0 / 30, false, 30.0, 0.0},
      {"faster display keeps its rate", 1.0 / 144, false, 144.0, 0.0},
      {"faster display that ignores the interval", 0.002, false, 144.0, 1.0 / 144 - 0.002},
      {"iconified, fast frame", 0.004, true, 60.0, 1.0 / 15 - 0.004},
      {"iconified, a frame of one refresh period", 1.0 / 60, true, 144.0, 1.0 / 15 - 1.0 / 60},
      {"iconified, slow frame", 0.1, true, 60.0, 0.0},
      {"clock stepped back", -5.0, false, 60.0, 1.0 / 60},
      {"not a number", nan, false, 60.0, 0.0},
      {"refresh rate not a number", 0.004, false, nan, 1.0 / 60 - 0.004},
  };
  for (const auto& c : cases) {
    const double wait = frameWaitSeconds(c.frameSeconds, minFrameSeconds(c.iconified, c.refreshHz));
    // The 1e-12 tolerance only absorbs floating-point rounding; every wait is otherwise exact.
    EXPECT_NEAR(wait, c.wait, 1e-12) << c.name;
  }
}

TEST(FramePacing, IconifiedRateKeepsTheWebAudioFeedContinuous) {
  // The feed passes at most 4096 new 48 kHz frames per drawn frame.
  const double iconifiedPeriod = minFrameSeconds(true, 60.0);
  // At 1/15 s per frame, 48000 × 1/15 = 3200 frames, which is below 4096.
  EXPECT_LT(48000.0 * iconifiedPeriod, 4096.0);
}

}  // namespace
}  // namespace selvane::gui
