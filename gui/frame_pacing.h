#pragma once
// How long the run loop waits after a frame. Swap interval 1 paces frames only where the display
// honours it; under Xvfb, in many virtual machines, over remote desktops and with drivers that
// ignore it the swap returns at once and the loop would spin a whole core. So a frame that took
// less than one refresh period (swap included) is followed by a wait for the rest of it, and an
// iconified window draws at most 15 frames per second: enough for the per-frame work, whose web
// audio feed needs more than 48000 / 4096 = 11.7 frames per second.
namespace selvane::gui {

inline constexpr double kSlowestPacedRefreshHz = 60.0;
inline constexpr double kIconifiedFramesPerSecond = 15.0;

// The shortest time from the start of one frame to the start of the next: one period of the
// display's refresh rate, taken as at least 60 Hz (0 or less: unknown), or 1/15 s while iconified.
// Where the display paces the swap, frames already take a whole period and no wait follows.
double minFrameSeconds(bool iconified, double refreshHz);

// The wait after a frame that took frameSeconds (swap included): what is left of the shortest
// frame time, 0 when nothing is (or the duration is not a number).
double frameWaitSeconds(double frameSeconds, double minSeconds);

}  // namespace selvane::gui
