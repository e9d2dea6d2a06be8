#pragma once
// The spectrum trace with its dB grid and the receive passband, drawn into the current ImGui
// window at the cursor.
#include <imgui.h>

#include <vector>

#include "gui/label_placement.h"

namespace selvane::gui {

// The receive passband as fractions of the visible width (may lie outside 0..1).
struct PassbandFractions {
  double low = 0;
  double high = 0;
  bool dragging = false;
};

// Screen points of the trace for bins positions first..last spread over [left, left + width]:
// the interpolated value at max(first, 0), every whole bin strictly between, and the interpolated
// value at min(last, count - 1). Empty when there is nothing to draw or first == last (a flat
// line, drawn separately).
void buildTrace(const float* bins, int count, double first, double last, float left, float top,
                float width, float height, float dbMin, float dbMax, std::vector<ImVec2>& out);

class SpectrumPlot {
 public:
  SpectrumPlot(float dbMin, float dbMax) : dbMin_(dbMin), dbMax_(dbMax) {}

  void setRange(float dbMin, float dbMax) {
    dbMin_ = dbMin;
    dbMax_ = dbMax;
  }
  float dbMin() const { return dbMin_; }
  float dbMax() const { return dbMax_; }

  // Draws the plot at the cursor and submits a Dummy item of (width, height), whose hover state
  // the view uses. first/last are fractional bin positions of the visible edges. A dB label that
  // would run into another or into one of the keepClear boxes (texts drawn over the plot) is
  // left out.
  void draw(const float* bins, int count, double first, double last, float width, float height,
            const std::vector<LabelBox>& keepClear = {});
  // The passband over the plot drawn last (at its remembered position).
  void drawPassband(const PassbandFractions& passband, float width, float height);

  bool hasOrigin() const { return hasOrigin_; }
  ImVec2 origin() const { return origin_; }

 private:
  float dbMin_;
  float dbMax_;
  ImVec2 origin_{0, 0};
  bool hasOrigin_ = false;
  std::vector<ImVec2> points_;  // reused every frame
  std::vector<LabelBox> dbLabelBoxes_;
  std::vector<float> dbLabelValues_;
};

}  // namespace selvane::gui
