/*
 * Builds the aircraft glyph's triangles. A fixed outline is ear-clipped once, and the result is
 * kept in a function-local static. aircraftGlyphTriangles copies those triangles, then rotates,
 * scales and moves them. cross and insideTriangle give the orientation tests that the clipping
 * relies on.
 */
#include "gui/map_glyph.h"

#include <cmath>

namespace selvane::gui {

namespace {

// Twice the signed area of o, a, b; its sign gives the direction of the turn.
float cross(ScreenPoint o, ScreenPoint a, ScreenPoint b) {
  return (a.x - o.x) * (b.y - o.y) - (a.y - o.y) * (b.x - o.x);
}

// Inside or on the edge: a vertex on an ear's diagonal would let the diagonal leave the outline.
bool insideTriangle(ScreenPoint p, ScreenPoint a, ScreenPoint b, ScreenPoint c, float sign) {
  return cross(a, b, p) * sign >= 0 && cross(b, c, p) * sign >= 0 && cross(c, a, p) * sign >= 0;
}

}  // namespace

const std::vector<GlyphTriangle>& aircraftTriangles() {
  // The triangles are built on first use, and every later call returns the same ones.
  static const std::vector<GlyphTriangle> triangles = triangulatePolygon(aircraftOutline());
  return triangles;
}

const std::vector<ScreenPoint>& aircraftOutline() {
  static const std::vector<ScreenPoint> outline = {
      {0.0f, -1.0f},   {0.12f, -0.82f}, {0.12f, -0.28f}, {0.95f, 0.18f},  {0.95f, 0.34f},
      {0.12f, 0.08f},  {0.09f, 0.6f},   {0.4f, 0.84f},   {0.4f, 0.98f},   {0.0f, 0.88f},
      {-0.4f, 0.98f},  {-0.4f, 0.84f},  {-0.09f, 0.6f},  {-0.12f, 0.08f}, {-0.95f, 0.34f},
      {-0.95f, 0.18f}, {-0.12f, -0.28f}, {-0.12f, -0.82f}};
  return outline;
}

std::vector<GlyphTriangle> triangulatePolygon(const std::vector<ScreenPoint>& polygon) {
  std::vector<GlyphTriangle> out;
  std::vector<ScreenPoint> p = polygon;
  // The shoelace sum gives twice the signed area; its sign makes the convexity and inside tests
  // work for either winding.
  float area = 0;
  for (size_t i = 0; i < p.size(); ++i) {
    const ScreenPoint a = p[i], b = p[(i + 1) % p.size()];
    area += a.x * b.y - b.x * a.y;
  }
  const float sign = area > 0 ? 1.0f : -1.0f;
  while (p.size() > 3) {
    bool clipped = false;
    for (size_t i = 0; i < p.size(); ++i) {
      const size_t ia = (i + p.size() - 1) % p.size(), ic = (i + 1) % p.size();
      const ScreenPoint a = p[ia], b = p[i], c = p[ic];
      // A zero cross product, where three points are collinear, is skipped too.
      if (cross(a, b, c) * sign <= 0) continue;  // reflex corner
      bool empty = true;
      for (size_t j = 0; j < p.size() && empty; ++j)
        if (j != ia && j != i && j != ic && insideTriangle(p[j], a, b, c, sign)) empty = false;
      if (!empty) continue;
      out.push_back({a, b, c});
      p.erase(p.begin() + static_cast<std::ptrdiff_t>(i));
      clipped = true;
      // Removing the tip changes the indices, so the scan restarts from the start.
      break;
    }
    if (!clipped) break;  // not a simple polygon: keep what was cut
  }
  // After all the clipping, the three points that remain form the last triangle.
  if (p.size() == 3) out.push_back({p[0], p[1], p[2]});
  return out;
}

std::vector<GlyphTriangle> aircraftGlyphTriangles(float cx, float cy, double courseDeg, float size) {
  const double rad = (std::isnan(courseDeg) ? 0.0 : courseDeg) * 3.14159265358979323846 / 180.0;
  const float c = static_cast<float>(std::cos(rad)), s = static_cast<float>(std::sin(rad));
  std::vector<GlyphTriangle> out = aircraftTriangles();
  for (GlyphTriangle& t : out)
    for (ScreenPoint& p : t) {
      // Rotates the point by the course, then scales it and moves it to the centre.
      const float x = p.x * c - p.y * s, y = p.x * s + p.y * c;
      p = {cx + x * size, cy + y * size};
    }
  return out;
}

}  // namespace selvane::gui
