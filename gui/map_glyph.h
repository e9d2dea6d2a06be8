#pragma once
// The aircraft silhouette of the map. The GUI library fills convex shapes only, so the concave
// outline is cut into triangles once, in glyph space; rotation and uniform scale keep them valid.
#include <array>
#include <vector>

#include "gui/map_view.h"

namespace selvane::gui {

using GlyphTriangle = std::array<ScreenPoint, 3>;

// The outline, nose at (0, -1), y downwards, about two units across.
const std::vector<ScreenPoint>& aircraftOutline();
// The outline's triangles in glyph space, cut once.
const std::vector<GlyphTriangle>& aircraftTriangles();
// Ear-clipped triangles of a simple polygon (either winding).
std::vector<GlyphTriangle> triangulatePolygon(const std::vector<ScreenPoint>& polygon);
// The glyph's triangles placed at (cx, cy), turned to courseDeg (clockwise from north; NaN as 0)
// and scaled by size pixels.
std::vector<GlyphTriangle> aircraftGlyphTriangles(float cx, float cy, double courseDeg, float size);

}  // namespace selvane::gui
