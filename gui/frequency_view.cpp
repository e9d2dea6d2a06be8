/*
 * Keeps the captured band and a visible window inside it, and converts between them for the views.
 * setRange sets the band and keeps the old window only if it still fits. panBy and zoomAt move the
 * window while keeping it inside the band and at least 0.001 of the span wide. toPixels,
 * fractionOf and ticks read it for drawing.
 */
#include "gui/frequency_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace selvane::gui {

void FrequencyView::setRange(double centerHz, double spanHz) {
  // Invalid input collapses the band to a point at the centre, or at 0. Span 0 then makes panBy
  // and zoomAt do nothing.
  if (!std::isfinite(centerHz) || !std::isfinite(spanHz) || !(spanHz > 0)) {
    const double c = std::isfinite(centerHz) ? centerHz : 0.0;
    span = 0;
    fullLow = fullHigh = visibleLow = visibleHigh = c;
    return;
  }
  span = spanHz;
  fullLow = centerHz - spanHz / 2;
  fullHigh = centerHz + spanHz / 2;
  // A retune keeps the zoom only if the old window lies wholly inside the new band and is not
  // narrower than the zoom limit.
  const bool keep = visibleLow >= fullLow && visibleHigh <= fullHigh && visibleHigh - visibleLow >= 0.001 * spanHz;
  if (!keep) resetView();
}

void FrequencyView::resetView() {
  visibleLow = fullLow;
  visibleHigh = fullHigh;
}

void FrequencyView::panBy(double fraction) {
  if (!(span > 0) || !std::isfinite(fraction)) return;
  const double w = visibleWidth();
  double lo = visibleLow + fraction * w;
  // The right edge is clamped first and the left edge second.
  if (lo + w > fullHigh) lo = fullHigh - w;
  if (lo < fullLow) lo = fullLow;
  visibleLow = lo;
  visibleHigh = lo + w;
}

void FrequencyView::zoomAt(double anchor, double factor) {
  if (!(span > 0) || !std::isfinite(anchor) || !std::isfinite(factor) || !(factor > 0)) return;
  anchor = std::clamp(anchor, 0.0, 1.0);
  const double oldW = visibleWidth();
  const double fullW = fullHigh - fullLow;
  // Factor 2 halves the width, within 0.001 of the span and the full band.
  double w = std::clamp(oldW / factor, 0.001 * span, fullW);
  // The frequency under the anchor stays put. Example: anchor 0.25 over 100..200 gives pivot 125,
  // and a new width of 50 starts at 112.5.
  const double pivot = visibleLow + anchor * oldW;
  double lo = pivot - anchor * w;
  if (lo < fullLow) lo = fullLow;
  if (lo + w > fullHigh) lo = std::max(fullLow, fullHigh - w);
  visibleLow = lo;
  visibleHigh = lo + w;
}

std::pair<double, double> FrequencyView::toPixels(int n) const {
  if (n <= 0) return {0, 0};
  const double fullW = fullHigh - fullLow;
  // A band with no width maps to the whole array.
  if (!(fullW > 0)) return {0, double(n - 1)};
  const double k = double(n - 1) / fullW;
  return {(visibleLow - fullLow) * k, (visibleHigh - fullLow) * k};
}

double FrequencyView::fractionOf(double hz) const {
  const double w = visibleWidth();
  return w > 0 ? (hz - visibleLow) / w : 0.0;
}

int FrequencyView::ticks(double pixelWidth, double* values, char (*labels)[16], int capacity) const {
  const double w = visibleWidth();
  if (!values || !labels || capacity <= 0 || !std::isfinite(pixelWidth) || !(pixelWidth > 0) || !(w > 0)) return 0;
  // Hz per 80 pixels. Example: 1 MHz over 800 pixels gives 100000, so p is 5 and c is 1e5.
  double raw = w * 80.0 / pixelWidth;
  double p = std::floor(std::log10(raw));
  double c = std::pow(10.0, p);
  // The slight shrink keeps a raw value that is already exactly 1, 2 or 5 times c from rounding up
  // to the next step.
  raw *= 0.999999999;
  double step;
  if (c >= raw) {
    step = c;
  } else if (raw <= 2 * c) {
    step = 2 * c;
  } else if (raw <= 5 * c) {
    step = 5 * c;
  } else {
    step = 10 * c;
    p += 1;
  }
  const double mag = std::max(std::fabs(visibleLow), std::fabs(visibleHigh));
  int power = 0;
  const char* unit = "Hz";
  if (mag >= 1e9) {
    power = 9, unit = "GHz";
  } else if (mag >= 1e6) {
    power = 6, unit = "MHz";
  } else if (mag >= 1e3) {
    power = 3, unit = "kHz";
  }
  // Example: MHz (power 6) with step 1e5 (p 5) gives one decimal, as in "99.2 MHz".
  const int decimals = std::clamp(power - static_cast<int>(p), 0, 9);
  double first = std::ceil(visibleLow / step);
  double last = std::floor(visibleHigh / step);
  // These corrections keep rounding in the division from putting a tick outside the visible range.
  if (first * step < visibleLow) first += 1;
  if (last * step > visibleHigh) last -= 1;
  int count = 0;
  const double scale = std::pow(10.0, power);
  for (double k = first; k <= last && count < capacity; k += 1) {
    double v = k * step;
    if (v == 0) v = 0;  // no "-0"
    values[count] = v;
    double shown = v / scale;
    if (shown == 0) shown = 0;
    std::snprintf(labels[count], 16, "%.*f %s", decimals, shown, unit);
    ++count;
  }
  return count;
}

}  // namespace selvane::gui
