#include "gui/frame_pacing.h"

#include <algorithm>
#include <cmath>

namespace selvane::gui {

double minFrameSeconds(bool iconified, double refreshHz) {
  if (iconified) return 1.0 / kIconifiedFramesPerSecond;
  // A display slower than 60 Hz paces its own swap; one that ignores the interval gets 60.
  const double hz = std::isfinite(refreshHz) ? std::max(refreshHz, kSlowestPacedRefreshHz) : kSlowestPacedRefreshHz;
  return 1.0 / hz;
}

double frameWaitSeconds(double frameSeconds, double minSeconds) {
  if (std::isnan(frameSeconds) || !(minSeconds > 0.0)) return 0.0;
  // A clock step backwards counts as a frame of no time: at most one whole period is waited.
  return std::clamp(minSeconds - std::max(frameSeconds, 0.0), 0.0, minSeconds);
}

}  // namespace selvane::gui
