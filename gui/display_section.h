#pragma once
// The Display panel: level range, the split between spectrum and waterfall, the band plan.
#include <string>

#include "app/band_plan.h"

namespace selvane::gui {

struct DisplaySection {
  float dbMin = -110.0f;
  float dbMax = 0.0f;
  float splitRatio = 0.4f;
  bool bandPlanOverlay = true;
  app::BandPlan bandPlan;
  std::string bandPlanError;
};

}  // namespace selvane::gui
