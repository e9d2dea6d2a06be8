/*
 * Pure math for the spectrum views: interpolating bin values, mapping dB to screen y, hit-testing
 * the passband edges, and a 256-entry waterfall palette built once on first use and kept
 * non-decreasing in brightness.
 */
#include "gui/spectrum_math.h"

#include <algorithm>
#include <cmath>

namespace selvane::gui {

float binValueAt(const float* bins, int count, double position) {
  if (!bins || count <= 0) return 0.0f;
  // Also catches NaN; with count 1 every position returns bin 0.
  if (!(position < count - 1)) return bins[count - 1];
  if (position < 0) position = 0;
  const int i = static_cast<int>(position);
  // Position 2.25 gives bins[2] + 0.25 * (bins[3] - bins[2]).
  const double t = position - i;
  return static_cast<float>(bins[i] + (bins[i + 1] - bins[i]) * t);
}

float dbToY(float db, float dbMin, float dbMax, float topY, float bottomY) {
  if (dbMin >= dbMax) return bottomY;
  float t = (dbMax - db) / (dbMax - dbMin);
  // NaN maps to the bottom; values outside the range stick to the edges. With -100..0 dB, -25 dB
  // gives t = 0.25, a quarter of the way down.
  t = std::isnan(t) ? 1.0f : std::clamp(t, 0.0f, 1.0f);
  return topY + t * (bottomY - topY);
}

PassbandPart passbandHitTest(double x, double low, double high, double tolerance) {
  const double lo = std::min(low, high), hi = std::max(low, high);
  if (!(tolerance >= 0)) tolerance = 0;
  const double dl = std::fabs(x - lo), dh = std::fabs(x - hi);
  if (dl <= tolerance) {
    // When both edges are in reach, the nearer wins; a tie goes to the high edge when x lies right
    // of the low one.
    if (dh <= tolerance && (dh < dl || (dh == dl && x > lo))) return PassbandPart::kHighEdge;
    return PassbandPart::kLowEdge;
  }
  if (dh <= tolerance) return PassbandPart::kHighEdge;
  return (lo <= x && x <= hi) ? PassbandPart::kInside : PassbandPart::kOutside;
}

namespace {

struct Palette {
  uint32_t rgba[256];
  Palette() {
    const float stops[5] = {0.0f, 0.2f, 0.45f, 0.75f, 1.0f};
    const float colours[5][3] = {{0, 0, 40}, {0, 40, 160}, {0, 145, 175}, {190, 145, 0}, {255, 100, 90}};
    int rgb[256][3];
    for (int i = 0; i < 256; ++i) {
      const float e = static_cast<float>(i) / 255.0f;
      int d = 0;
      while (d < 3 && stops[d + 1] < e) ++d;
      const float t = (e - stops[d]) / (stops[d + 1] - stops[d]);
      for (int c = 0; c < 3; ++c)
        rgb[i][c] = static_cast<int>(colours[d][c] + (colours[d + 1][c] - colours[d][c]) * t + 0.5f);
    }
    // Brightness must never fall along the scale: dim any entry brighter than its successor.
    auto luma = [](const int* p) { return 0.299f * p[0] + 0.587f * p[1] + 0.114f * p[2]; };
    // Works from the top down, so each entry is compared with a successor that is already final;
    // green is lowered first, then red, then blue, one step at a time.
    for (int k = 254; k >= 0; --k) {
      while (luma(rgb[k]) > luma(rgb[k + 1])) {
        if (rgb[k][1] >= 1)
          --rgb[k][1];
        else if (rgb[k][0] >= 1)
          --rgb[k][0];
        else if (rgb[k][2] >= 1)
          --rgb[k][2];
        else
          break;
      }
    }
    for (int i = 0; i < 256; ++i)
      rgba[i] = uint32_t(rgb[i][0]) | (uint32_t(rgb[i][1]) << 8) | (uint32_t(rgb[i][2]) << 16) | 0xFF000000u;
  }
};

}  // namespace

const uint32_t* waterfallPalette() {
  // Built once on the first call; C++ makes this static's initialisation thread-safe.
  static const Palette palette;
  return palette.rgba;
}

uint32_t waterfallColor(float x) {
  if (!(x > 0)) x = 0;  // NaN too
  if (x > 1) x = 1;
  // Rounds to the nearest entry: x 0.5 gives index 128.
  return waterfallPalette()[static_cast<int>(x * 255.0f + 0.5f)];
}

}  // namespace selvane::gui
