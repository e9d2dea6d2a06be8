#pragma once
// The captured band (full range) and the zoomed, panned part of it that the spectrum and the
// waterfall show. All values in Hz.
#include <string>
#include <utility>

namespace selvane::gui {

struct FrequencyView {
  double fullLow = 0, fullHigh = 0, span = 0;
  double visibleLow = 0, visibleHigh = 0;

  void setRange(double centerHz, double spanHz);
  void resetView();
  void panBy(double fraction);
  void zoomAt(double anchor, double factor);
  // The visible edges as positions in an array of n points spanning the full range.
  std::pair<double, double> toPixels(int n) const;
  // Grid ticks about every 80 pixels; labels like "99.2 MHz" (at most 15 characters each).
  int ticks(double pixelWidth, double* values, char (*labels)[16], int capacity) const;

  double visibleWidth() const { return visibleHigh - visibleLow; }
  // Fraction of the visible width at which hz lies (0 when the width is not positive).
  double fractionOf(double hz) const;
  double frequencyAt(double fraction) const { return visibleLow + fraction * visibleWidth(); }
};

}  // namespace selvane::gui
