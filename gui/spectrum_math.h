#pragma once
// Geometry and colour rules of the spectrum and waterfall views, apart from any drawing.
#include <cstdint>

namespace selvane::gui {

// Value at a fractional bin position: the last bin at or beyond count - 1, else linear
// interpolation between neighbours.
float binValueAt(const float* bins, int count, double position);

// Screen y of a dB value between top (dbMax) and bottom (dbMin); the bottom when the range is empty.
float dbToY(float db, float dbMin, float dbMax, float topY, float bottomY);

// Which part of the passband lies under a point.
enum class PassbandPart : int { kOutside = 0, kInside = 1, kLowEdge = 2, kHighEdge = 3 };

// The part at x (all values fractions of the width); an edge wins within tolerance of it.
PassbandPart passbandHitTest(double x, double low, double high, double tolerance);

// Waterfall palette entry for x in 0..1 (NaN as 0), RGBA with red in the lowest byte.
uint32_t waterfallColor(float x);
// The 256-entry palette.
const uint32_t* waterfallPalette();

}  // namespace selvane::gui
