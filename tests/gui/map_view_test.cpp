#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "gui/map_coastline.h"
#include "gui/map_glyph.h"
#include "gui/map_view.h"

using namespace selvane::gui;
using selvane::core::HostTarget;

namespace {

HostTarget target(const char* id, double lat, double lon, uint64_t age = 0, uint32_t kind = 1) {
  HostTarget t{};
  std::strncpy(t.target.id, id, sizeof t.target.id);
  t.target.latDeg = lat;
  t.target.lonDeg = lon;
  t.target.ageMs = age;
  t.target.kind = kind;
  t.source = "src";
  return t;
}

}  // namespace

TEST(MapProjection, MercatorY) {
  EXPECT_DOUBLE_EQ(mercatorY(0), 0.5);
  EXPECT_NEAR(mercatorY(85.05112878), 0.0, 1e-9);
  EXPECT_NEAR(mercatorY(-85.05112878), 1.0, 1e-9);
  EXPECT_EQ(mercatorY(90), mercatorY(85.05112878));  // clamped
  for (double lat : {-80.0, -33.3, 0.0, 12.5, 60.0}) EXPECT_NEAR(mercatorLat(mercatorY(lat)), lat, 1e-9);
}

TEST(MapProjection, RoundTripsAndWrapsAcrossTheAntimeridian) {
  for (bool mercator : {false, true}) {
    MapView v;
    v.centreLat = 10;
    v.centreLon = 179;
    v.span = 10;
    const MapFrame f = mapFrame(v, 100, 50, 800, 600, mercator);
    // -179 lies 2 degrees east of the centre at 179, not 358 degrees west.
    const ScreenPoint p = mapLatLonToScreen(v, f, 10, -179);
    EXPECT_NEAR(p.x, 100 + 400 + 2.0 / 10 * 800, 1e-3) << mercator;
    EXPECT_NEAR(p.y, 50 + 300, 1e-3) << mercator;
    const LatLon back = mapScreenToLatLon(v, f, p.x, p.y);
    EXPECT_NEAR(back.lon, 181, 1e-4);  // the inverse does not wrap
    const ScreenPoint q = mapLatLonToScreen(v, f, 13.5, 176.0);
    const LatLon qb = mapScreenToLatLon(v, f, q.x, q.y);
    EXPECT_NEAR(qb.lat, 13.5, 1e-4) << mercator;
    EXPECT_NEAR(qb.lon, 176.0, 1e-4) << mercator;
  }
  MapView v;
  v.centreLon = -179;
  v.span = 10;
  const MapFrame f = mapFrame(v, 0, 0, 1000, 500, false);
  EXPECT_NEAR(mapLatLonToScreen(v, f, v.centreLat, 179).x, 500 - 200, 1e-3);
}

TEST(MapView, FitToVisibleTargets) {
  MapView v;
  EXPECT_FALSE(fitMapToTargets(v, {}));
  EXPECT_FALSE(fitMapToTargets(v, {target("old", 0, 0, 60000, 1)}));
  EXPECT_TRUE(v.fitRequested);  // stays pending
  std::vector<HostTarget> ts = {target("a", 50, -4), target("b", 52, 2), target("stale", 80, 100, 70000)};
  EXPECT_TRUE(fitMapToTargets(v, ts));
  EXPECT_DOUBLE_EQ(v.centreLat, 51);
  EXPECT_DOUBLE_EQ(v.centreLon, -1);
  EXPECT_DOUBLE_EQ(v.span, std::max(2.0 * 2, 6.0) * 1.6);
  EXPECT_FALSE(v.fitRequested);
  EXPECT_TRUE(v.positioned);
  v.fitRequested = true;
  fitMapToTargets(v, {target("one", 10, 10)});
  EXPECT_DOUBLE_EQ(v.span, 0.5);
  v.fitRequested = true;
  fitMapToTargets(v, {target("w", 0, -180), target("e", 0, 180)});
  EXPECT_DOUBLE_EQ(v.span, 360);
}

TEST(MapView, CentreOnFollowAndHome) {
  MapView v;
  v.centreOn(1, 2, 2);
  EXPECT_EQ(v.span, 2);
  EXPECT_FALSE(v.fitRequested);
  EXPECT_TRUE(v.positioned);
  v.span = 1;
  v.centreOn(3, 4, 2);
  EXPECT_EQ(v.span, 1);  // never raised
  v.followedId = "b";
  followMapTarget(v, {target("a", 7, 7), target("b", 8, 9), target("b", 20, 20)});
  EXPECT_EQ(v.centreLat, 8);
  EXPECT_EQ(v.centreLon, 9);
  followMapTarget(v, {target("b", 30, 30, 60000)});  // invisible: stays, follow kept
  EXPECT_EQ(v.centreLat, 8);
  EXPECT_EQ(v.followedId, "b");
  v.setHome(51.5, -0.1);
  EXPECT_TRUE(v.homeSet);
}

TEST(MapView, ZoomKeepsThePointUnderTheCursor) {
  for (bool mercator : {false, true}) {
    for (double notches : {1.0, -2.5, 0.3}) {
      MapView v;
      v.centreLat = 40;
      v.centreLon = 10;
      v.span = 30;
      const double mx = 612, my = 143;
      const LatLon before = mapScreenToLatLon(v, mapFrame(v, 20, 30, 900, 600, mercator), mx, my);
      zoomMapAbout(v, 20, 30, 900, 600, mercator, mx, my, notches);
      EXPECT_NEAR(v.span, 30 * std::pow(0.85, notches), 1e-9);
      const LatLon after = mapScreenToLatLon(v, mapFrame(v, 20, 30, 900, 600, mercator), mx, my);
      EXPECT_NEAR(after.lat, before.lat, 1e-7) << mercator << " " << notches;
      EXPECT_NEAR(after.lon, before.lon, 1e-7) << mercator << " " << notches;
    }
  }
  MapView v;
  zoomMapAbout(v, 0, 0, 800, 600, false, 400, 300, 100);
  EXPECT_EQ(v.span, 0.02);
  zoomMapAbout(v, 0, 0, 800, 600, false, 400, 300, -1000);
  EXPECT_EQ(v.span, 360);
}

TEST(MapView, PanClampsLatitudeAndWrapsLongitudeOnce) {
  MapView v;
  v.centreLat = 0;
  v.centreLon = 170;
  v.span = 40;
  panMap(v, 800, 400, false, -400, 0);  // drag left by half the width: 20 degrees east
  EXPECT_NEAR(v.centreLon, -170, 1e-9);
  panMap(v, 800, 400, false, 0, 10000);
  EXPECT_EQ(v.centreLat, 89);
  panMap(v, 800, 400, true, 0, -100000);
  EXPECT_EQ(v.centreLat, -89);
  v.centreLat = 0;
  panMap(v, 800, 400, true, 0, 100);  // Mercator: the centre's m moves by dy / worldPx
  EXPECT_NEAR(mercatorY(v.centreLat), 0.5 - 100 / (800 * 360 / 40.0), 1e-12);
}

TEST(MapView, TileRange) {
  MapView v;
  v.centreLat = 0;
  v.centreLon = 0;
  v.span = 360;
  MapFrame f = mapFrame(v, 0, 0, 512, 512, true);
  TileRange r = mapTileRange(v, f, 0, 19, 256);
  EXPECT_EQ(r.z, 1u);  // worldPx 512 = two tiles
  EXPECT_EQ(r.col0, 0);
  EXPECT_EQ(r.col1, 2);  // the east edge lands on the next (wrapped) column
  EXPECT_EQ(r.row0, 0);
  EXPECT_EQ(r.row1, 1);
  r = mapTileRange(v, f, 3, 19, 256);
  EXPECT_EQ(r.z, 3u);  // clamped to the provider's range
  v.span = 0.02;  // far zoomed in, capped at 65 columns and rows
  f = mapFrame(v, 0, 0, 4000, 4000, true);
  r = mapTileRange(v, f, 0, 24, 64);
  EXPECT_LE(r.col1 - r.col0, 64);
  EXPECT_LE(r.row1 - r.row0, 64);
  EXPECT_NEAR(tileRowLat(0, 1), 85.0511287798, 1e-6);
}

TEST(MapView, GraticuleRingsAndScaleBar) {
  EXPECT_EQ(graticuleStep(0.5), 0.05);
  EXPECT_EQ(graticuleStep(20), 2);
  EXPECT_EQ(graticuleStep(100), 10);
  EXPECT_EQ(graticuleStep(360), 45);

  MapView v;
  v.centreLat = 0;
  v.centreLon = 0;
  v.span = 10;
  MapFrame f = mapFrame(v, 0, 0, 1000, 500, false);  // 5 degrees high: 556.6 km
  EXPECT_TRUE(mapRangeRings(v, f).empty());
  v.setHome(0, 0);
  auto rings = mapRangeRings(v, f);
  // 10 km is 9 px (kept), 800 km is above the canvas height: 10 .. 400.
  ASSERT_EQ(rings.size(), 6u);
  EXPECT_EQ(rings.front().radiusKm, 10);
  EXPECT_NEAR(rings.front().radiusPx, 10 / 111.32 * 100, 1e-3);
  EXPECT_EQ(rings.back().radiusKm, 400);
  v.span = 20;
  f = mapFrame(v, 0, 0, 1000, 500, false);
  rings = mapRangeRings(v, f);
  EXPECT_EQ(rings.front().radiusKm, 25);  // 10 km would be 4.5 px: skipped

  // Scale: 2.2264 km per pixel at span 20 over 1000 px; 1 km doubled to 256 km (115 px).
  const ScaleBar bar = mapScaleBar(f);
  EXPECT_EQ(bar.km, 256);
  EXPECT_NEAR(bar.px, 256 / (20 * 111.32 / 1000), 1e-9);
  v.span = 0.02;
  EXPECT_EQ(mapScaleBar(mapFrame(v, 0, 0, 1000, 500, false)).km, 1);
}

TEST(MapView, DistanceAndBearing) {
  EXPECT_NEAR(greatCircleKm(0, 0, 0, 1), 111.19, 0.01);
  EXPECT_NEAR(initialBearingDeg(0, 0, 1, 0), 0, 1e-9);
  EXPECT_NEAR(initialBearingDeg(0, 0, 0, 1), 90, 1e-9);
  EXPECT_NEAR(initialBearingDeg(0, 0, 0, -1), 270, 1e-9);
}

TEST(MapGlyph, TurnsToTheCourse) {
  auto extreme = [](const std::vector<GlyphTriangle>& tris, auto better) {
    ScreenPoint best = tris[0][0];
    for (auto& t : tris)
      for (auto& p : t)
        if (better(p, best)) best = p;
    return best;
  };
  // North: the nose is the topmost point, straight above the centre.
  auto north = aircraftGlyphTriangles(100, 100, 0, 9);
  ScreenPoint nose = extreme(north, [](ScreenPoint a, ScreenPoint b) { return a.y < b.y; });
  EXPECT_NEAR(nose.x, 100, 1e-4);
  EXPECT_NEAR(nose.y, 91, 1e-4);
  // East: the nose is the rightmost point.
  auto east = aircraftGlyphTriangles(100, 100, 90, 9);
  nose = extreme(east, [](ScreenPoint a, ScreenPoint b) { return a.x > b.x; });
  EXPECT_NEAR(nose.x, 109, 1e-4);
  EXPECT_NEAR(nose.y, 100, 1e-4);
  // NaN course draws like north.
  auto unknown = aircraftGlyphTriangles(100, 100, std::numeric_limits<double>::quiet_NaN(), 9);
  EXPECT_NEAR(unknown[0][0].x, north[0][0].x, 1e-5);
}

TEST(MapGlyph, TrianglesCoverTheOutlineExactly) {
  const auto& outline = aircraftOutline();
  const auto tris = triangulatePolygon(outline);
  EXPECT_EQ(tris.size(), outline.size() - 2);
  double area = 0, triArea = 0;
  for (size_t i = 0; i < outline.size(); ++i) {
    const ScreenPoint a = outline[i], b = outline[(i + 1) % outline.size()];
    area += a.x * b.y - b.x * a.y;
  }
  for (auto& t : tris)
    triArea += std::fabs((t[1].x - t[0].x) * (t[2].y - t[0].y) - (t[2].x - t[0].x) * (t[1].y - t[0].y));
  EXPECT_NEAR(std::fabs(area), triArea, 1e-4);  // no overlap, no gap
}

TEST(MapCoastline, TablesAreContiguousRuns) {
  EXPECT_EQ(coastlinePoints[0][0], -16371);
  EXPECT_EQ(coastlinePoints[0][1], -7860);
  EXPECT_EQ(coastlinePoints[2][0], -16125);
  EXPECT_EQ(coastlineRuns[2][0], 23u);
  EXPECT_EQ(coastlineRuns[2][1], 67u);
  uint32_t next = 0;
  for (auto& run : coastlineRuns) {
    EXPECT_EQ(run[0], next);
    EXPECT_GE(run[1], 2u);
    next += run[1];
  }
  EXPECT_EQ(next, kCoastlinePointCount);
  for (auto& p : coastlinePoints) {
    EXPECT_LE(std::abs(p[0]), 18000);
    EXPECT_LE(std::abs(p[1]), 9000);
  }
}
