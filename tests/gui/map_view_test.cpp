#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <functional>
#include <limits>
#include <set>
#include <string>
#include <vector>

#include "gui/map_coastline.h"
#include "gui/map_glyph.h"
#include "gui/map_view.h"

using namespace selvane::gui;
using selvane::core::HostTarget;

namespace {

HostTarget target(const char* id, double lat, double lon, uint64_t age = 0, uint32_t kind = 1) {
  HostTarget t{};
  std::snprintf(t.target.id, sizeof t.target.id, "%s", id);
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
  fitMapToTargets(v, {target("w", 0, -120), target("m", 0, 0), target("e", 0, 120)});
  EXPECT_DOUBLE_EQ(v.span, 360);
}

// The fit's longitudes are taken on the circle: the shortest arc that holds them all.
TEST(MapView, LongitudeArcLeavesOutTheWidestGap) {
  struct Case {
    const char* name;
    std::vector<double> lons;
    double west, east;
  };
  const Case cases[] = {
      {"one", {5}, 5, 5},
      {"plain box", {2, -4, 0}, -4, 2},
      {"either side of the antimeridian", {179.9, -179.9}, 179.9, 180.1},
      {"a fleet across it", {-170, 175, 170, -178}, 170, 190},
      {"180 and -180 are one place", {-180, 180}, 180, 180},
      {"shorter across 0 than across 180", {-170, 170, 0}, 0, 190},
      {"equal gaps keep the plain box", {-120, 0, 120}, -120, 120},
      {"wrapped input", {359, 1}, -1, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const LongitudeArc arc = longitudeArc(c.lons);
    EXPECT_NEAR(arc.west, c.west, 1e-9);
    EXPECT_NEAR(arc.east, c.east, 1e-9);
  }
}

// Two targets either side of the antimeridian are fitted across it, close together near the
// centre, on the plain and the Mercator map alike; neither ends up at the canvas edge.
TEST(MapView, FitAcrossTheAntimeridian) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> positions;
    double centreLon, plainSpan;
  };
  const Case cases[] = {
      {"a pair 0.2 degrees apart", {{10, 179.9}, {10.2, -179.9}}, 180, 0.2 * 2 * 1.6},
      {"a fleet over 20 degrees", {{-5, -170}, {5, 175}, {0, 170}, {1, -178}}, 180, 20 * 1.6},
      {"mostly east of it", {{0, 150}, {0, -170}}, 170, 40 * 1.6},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HostTarget> targets;
    for (const auto& [lat, lon] : c.positions) targets.push_back(target("t", lat, lon));
    for (bool mercator : {false, true}) {
      MapView v;
      ASSERT_TRUE(fitMapToTargets(v, targets, 880, 520, mercator));
      EXPECT_NEAR(std::fabs(v.centreLon), c.centreLon, 1e-9) << mercator;
      EXPECT_LE(std::fabs(v.centreLon), 180) << mercator;
      if (!mercator) {
        EXPECT_NEAR(v.span, c.plainSpan, 1e-9);
      }
      EXPECT_LT(v.span, 2 * c.plainSpan) << mercator;
      const MapFrame f = mapFrame(v, 0, 0, 880, 520, mercator);
      for (const auto& [lat, lon] : c.positions) {
        const ScreenPoint p = mapLatLonToScreen(v, f, lat, lon);
        EXPECT_GT(p.x, 16) << lat << "," << lon << " mercator " << mercator;
        EXPECT_LT(p.x, 880 - 16) << lat << "," << lon << " mercator " << mercator;
        EXPECT_GE(p.y, 0) << lat << "," << lon << " mercator " << mercator;
        EXPECT_LE(p.y, 520) << lat << "," << lon << " mercator " << mercator;
      }
    }
  }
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

// A line whose projected ends lie more than half a world apart crosses the view's seam (centre
// +-180, not the +-180 meridian): it is split at the world's edges, never drawn across the canvas.
TEST(MapSegments, SplitWhereTheyCrossTheViewSeam) {
  struct Case {
    const char* name;
    double centreLon, span, lon0, lon1;
    int pieces;
  };
  const Case cases[] = {
      {"inside the view", 0, 40, -5, 5, 1},
      {"across the antimeridian, seen from 179", 179, 10, 178, -178, 1},
      {"across the seam of a world view at -0.05", -0.05, 360, 179.9, 179.98, 2},
      {"across the seam the other way", -0.05, 360, 179.98, 179.9, 2},
      {"across the seam of a narrow view at 100", 100, 20, -81, -79, 2},
      {"long but on one side of the seam", -0.05, 360, -170, 5, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapView v;
    v.centreLat = 12;
    v.centreLon = c.centreLon;
    v.span = c.span;
    for (bool mercator : {false, true}) {
      const MapFrame f = mapFrame(v, 10, 20, 800, 400, mercator);
      const ScreenPoint a = mapLatLonToScreen(v, f, 12, c.lon0), b = mapLatLonToScreen(v, f, 13, c.lon1);
      const MapSegmentPieces p = mapSegmentPieces(f, a, b);
      ASSERT_EQ(p.count, c.pieces);
      EXPECT_EQ(p.from[0].x, a.x);
      EXPECT_EQ(p.to[p.count - 1].x, b.x);
      for (int i = 0; i < p.count; ++i)
        EXPECT_LE(std::fabs(p.to[i].x - p.from[i].x), f.worldPx / 2 + 1e-3) << i;
      if (p.count == 2) {
        // Each piece ends on the world's edge on its own side, at the same height.
        const double cx = f.ox + f.w / 2;
        EXPECT_NEAR(std::fabs(p.to[0].x - cx), f.worldPx / 2, 1e-3);
        EXPECT_NEAR(std::fabs(p.from[1].x - cx), f.worldPx / 2, 1e-3);
        EXPECT_GT((p.to[0].x - cx) * (a.x - cx), 0);
        EXPECT_GT((p.from[1].x - cx) * (b.x - cx), 0);
        EXPECT_EQ(p.to[0].y, p.from[1].y);
        EXPECT_GE(p.to[0].y, std::min(a.y, b.y));
        EXPECT_LE(p.to[0].y, std::max(a.y, b.y));
      }
    }
  }
}

// The coastline is culled as it is drawn: wrapped about the centre like the targets, so what lies
// in the view is drawn whatever the centre (also a centre beyond +-180 left by zooming), and what
// is drawn lies in the view.
TEST(MapCoastline, DrawnWhereverItLiesInTheView) {
  const double centres[] = {-179.5, -0.05, 0, 100, 179.9, -250};
  const double spans[] = {2, 20, 90, 360};
  for (const double centreLon : centres) {
    for (const double span : spans) {
      SCOPED_TRACE(testing::Message() << "centre " << centreLon << " span " << span);
      MapView v;
      v.centreLat = 0;
      v.centreLon = centreLon;
      v.span = span;
      // Tall enough that every latitude is in view: only longitudes decide.
      const MapFrame f = mapFrame(v, 10, 20, 800, 800 * 180 / span + 10, false);
      size_t shown = 0, missing = 0, stray = 0;
      std::string example;
      for (const auto& run : coastlineRuns) {
        for (uint32_t i = 1; i < run[1]; ++i) {
          const int16_t* a = coastlinePoints[run[0] + i - 1];
          const int16_t* b = coastlinePoints[run[0] + i];
          const double lon0 = a[0] / 100.0, lat0 = a[1] / 100.0, lon1 = b[0] / 100.0, lat1 = b[1] / 100.0;
          const bool d = mapCoastlineSegmentDrawn(v, f, lat0, lon0, lat1, lon1);
          bool inside = false, near = false;
          if (std::fabs(lon0 - lon1) <= 180) {
            const MapSegmentPieces p = mapSegmentPieces(f, mapLatLonToScreen(v, f, lat0, lon0),
                                                        mapLatLonToScreen(v, f, lat1, lon1));
            for (int k = 0; k < p.count; ++k) {
              const float lo = std::min(p.from[k].x, p.to[k].x), hi = std::max(p.from[k].x, p.to[k].x);
              inside = inside || (hi > f.ox + 1 && lo < f.ox + f.w - 1);
              near = near || (hi >= f.ox - 1 && lo <= f.ox + f.w + 1);
            }
          }
          shown += inside;
          // Across the antimeridian nothing is near: such a segment is never drawn.
          if ((inside && !d) || (d && !near)) {
            missing += inside && !d;
            stray += d && !near;
            if (example.empty()) example = std::to_string(lon0) + " .. " + std::to_string(lon1);
          }
        }
      }
      EXPECT_EQ(missing, 0u) << "first: " << example;
      EXPECT_EQ(stray, 0u) << "first: " << example;
      EXPECT_GT(shown, 0u);
    }
  }
  // The whole world seen from the date line draws the same coastline as seen from Greenwich:
  // Europe, Africa, Asia and Australia included.
  MapView west;
  west.centreLon = -179.5;
  west.span = 360;
  MapView greenwich = west;
  greenwich.centreLon = 0;
  const MapFrame fw = mapFrame(west, 0, 0, 1000, 500, false), fg = mapFrame(greenwich, 0, 0, 1000, 500, false);
  size_t eastern = 0;
  for (const auto& run : coastlineRuns) {
    for (uint32_t i = 1; i < run[1]; ++i) {
      const int16_t* a = coastlinePoints[run[0] + i - 1];
      const int16_t* b = coastlinePoints[run[0] + i];
      const bool dw = mapCoastlineSegmentDrawn(west, fw, a[1] / 100.0, a[0] / 100.0, b[1] / 100.0, b[0] / 100.0);
      const bool dg = mapCoastlineSegmentDrawn(greenwich, fg, a[1] / 100.0, a[0] / 100.0, b[1] / 100.0, b[0] / 100.0);
      EXPECT_EQ(dw, dg) << a[0] << "," << a[1] << " .. " << b[0] << "," << b[1];
      eastern += dw && a[0] > 2000 && a[0] < 3000;
    }
  }
  EXPECT_GT(eastern, 50u);
  // Latitudes: the second end within the view widened by its height on either side.
  MapView v;
  v.centreLat = 50;
  v.centreLon = 0;
  v.span = 20;
  const MapFrame f = mapFrame(v, 0, 0, 800, 400, false);  // 10 degrees high: 35 .. 65 counts
  EXPECT_TRUE(mapCoastlineSegmentDrawn(v, f, 30, 1, 36, 2));
  EXPECT_FALSE(mapCoastlineSegmentDrawn(v, f, 36, 1, 30, 2));
  EXPECT_FALSE(mapCoastlineSegmentDrawn(v, f, 60, 1, 66, 2));
}

// Latitude lines stop at the poles, on Web Mercator at the projection's edge; longitude lines run
// across the view unwrapped.
TEST(MapGraticule, LatitudesOnlyOnTheWorld) {
  struct Case {
    const char* name;
    bool mercator;
    double centreLat, span, h;
    double first, last;
  };
  const Case cases[] = {
      {"tall plain world", false, 0, 360, 1200, -90, 90},
      {"plain, north of the pole", false, 80, 40, 800, 60, 90},
      {"tall Mercator world", true, 0, 360, 1200, -45, 45},
      {"Mercator near the north edge", true, 80, 40, 800, 60, 85},
      {"Mercator near the south edge", true, -60, 40, 1600, -85, -20},
      {"inside the world", false, 51, 2, 400, 50.5, 51.5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapView v;
    v.centreLat = c.centreLat;
    v.centreLon = 10;
    v.span = c.span;
    const MapFrame f = mapFrame(v, 0, 0, 800, c.h, c.mercator);
    const std::vector<double> lats = graticuleLatitudes(v, f);
    ASSERT_FALSE(lats.empty());
    EXPECT_NEAR(lats.front(), c.first, 1e-9);
    EXPECT_NEAR(lats.back(), c.last, 1e-9);
  }
  MapView v;
  v.centreLon = -179.5;
  v.span = 360;
  const std::vector<double> lons = graticuleLongitudes(v);
  EXPECT_EQ(lons.front(), -360);
  EXPECT_EQ(lons.back(), 0);
}

// Labels as drawn: longitudes wrapped into -180..180 and none overlapping another (nor the scale
// label in the lower-left corner), with a fixed 7-pixel character width.
TEST(MapLabels, WrappedAndNeverOverlapping) {
  const auto width = [](const std::string& s) { return 7.0f * static_cast<float>(s.size()); };
  struct Case {
    const char* name;
    double centreLat, centreLon, span;
    std::vector<std::string> present, absent;
  };
  const Case cases[] = {
      {"world view at -0.05", 12, -0.05, 360, {"135", "-135", "0", "-180"}, {"-225", "225"}},
      {"world view at +0.05", 12, 0.05, 360, {"135", "-135", "0"}, {"-225", "225"}},
      {"centred on 179.8", 0, 179.8, 2, {"180", "-179.5", "179"}, {"180.5", "181"}},
      {"a narrow view", 51, -1, 2, {"-1", "51"}, {}},
      // The line 177.5 lies 10 pixels left of the canvas; its label's tail would read "7.5".
      {"a line just off the left edge", 0, 178.525, 2, {"177.8", "179"}, {"177.5"}},
      // The line 180.75 lies 8 pixels inside the right edge; its label would show a lone "-".
      {"a label cut by the right edge", 0, 179.77, 2, {"179.2", "-179.5"}, {"-179.2"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    for (bool mercator : {false, true}) {
      MapView v;
      v.centreLat = c.centreLat;
      v.centreLon = c.centreLon;
      v.span = c.span;
      const MapFrame f = mapFrame(v, 10, 20, 800, 400, mercator);
      const MapLabel scale{"4096 km", 22, 20 + 400 - 41, 49, 13};
      const std::vector<MapLabel> labels = graticuleLabels(v, f, width, 13, {scale});
      std::set<std::string> texts;
      for (size_t i = 0; i < labels.size(); ++i) {
        const MapLabel& a = labels[i];
        texts.insert(a.text);
        const double value = std::stod(a.text);
        EXPECT_GE(value, -180);
        EXPECT_LE(value, 180);
        EXPECT_GE(a.x, f.ox) << a.text;
        EXPECT_LE(a.x + a.w, f.ox + f.w) << a.text;
        EXPECT_GE(a.y, f.oy) << a.text;
        EXPECT_LE(a.y + a.h, f.oy + f.h) << a.text;
        auto apart = [](const MapLabel& p, const MapLabel& q) {
          return p.x + p.w < q.x || q.x + q.w < p.x || p.y + p.h <= q.y || q.y + q.h <= p.y;
        };
        EXPECT_TRUE(apart(a, scale)) << a.text;
        for (size_t j = i + 1; j < labels.size(); ++j)
          EXPECT_TRUE(apart(a, labels[j])) << a.text << " / " << labels[j].text;
      }
      for (const std::string& t : c.present) EXPECT_EQ(texts.count(t), 1u) << t << " mercator " << mercator;
      for (const std::string& t : c.absent) EXPECT_EQ(texts.count(t), 0u) << t << " mercator " << mercator;
    }
  }
  // Latitude labels (those at the left edge; no longitude line lies there) only on the world:
  // none above the pole on a tall plain view, none piled up at the Mercator world's southern edge
  // in the longitude labels' row.
  struct Tall {
    const char* name;
    bool mercator;
    double centreLat, span, h, limit;
  };
  const Tall talls[] = {{"plain", false, 60, 40, 1600, 90}, {"Mercator", true, 0, 180, 1000, 85.05112878}};
  for (const Tall& t : talls) {
    SCOPED_TRACE(t.name);
    MapView v;
    v.centreLat = t.centreLat;
    v.centreLon = 12;
    v.span = t.span;
    const MapFrame f = mapFrame(v, 0, 0, 400, t.h, t.mercator);
    double highest = 0;
    size_t count = 0;
    for (const MapLabel& l : graticuleLabels(v, f, width, 13)) {
      if (l.x != 3) continue;
      ++count;
      EXPECT_LE(std::fabs(std::stod(l.text)), t.limit) << l.text;
      highest = std::max(highest, std::fabs(std::stod(l.text)));
    }
    EXPECT_GT(count, 3u);
    EXPECT_EQ(highest, t.mercator ? 60 : 90);
  }

  EXPECT_EQ(wrapLongitude(-225), 135);
  EXPECT_EQ(wrapLongitude(180), 180);
  EXPECT_EQ(wrapLongitude(-180), -180);
  EXPECT_NEAR(wrapLongitude(180.8), -179.2, 1e-12);
  EXPECT_EQ(wrapLongitude(540), 180);
}

// "Fit" over a basemap: every visible target's projected position lies inside the canvas, also
// near the poles; the plain span rule stays the lower bound and the equirectangular fit is as before.
TEST(MapView, MercatorFitContainsEveryVisibleTarget) {
  struct Case {
    const char* name;
    std::vector<std::pair<double, double>> positions;
    double w, h;
  };
  const Case cases[] = {
      {"85.5 and -84, wide canvas", {{85.5, -10}, {-84, 20}}, 880, 520},
      {"89.9 and 12", {{89.9, 0}, {12, 5}}, 880, 520},
      {"-84 alone beside 40", {{-84, 100}, {40, 101}}, 600, 600},
      {"all three around the world", {{85.5, -170}, {89.9, 0}, {-84, 170}, {12, 60}}, 700, 900},
      {"a small area", {{51, -1}, {52, 1}}, 880, 520},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<HostTarget> targets;
    for (const auto& [lat, lon] : c.positions) targets.push_back(target("t", lat, lon));
    targets.push_back(target("stale", -89, -179, 70000));  // invisible: not fitted
    MapView plain;
    ASSERT_TRUE(fitMapToTargets(plain, targets));
    MapView v;
    ASSERT_TRUE(fitMapToTargets(v, targets, c.w, c.h, true));
    EXPECT_GE(v.span, plain.span);
    EXPECT_FALSE(v.fitRequested);
    EXPECT_TRUE(v.positioned);
    const MapFrame f = mapFrame(v, 0, 0, c.w, c.h, true);
    for (const auto& [lat, lon] : c.positions) {
      const ScreenPoint p = mapLatLonToScreen(v, f, lat, lon);
      EXPECT_GE(p.x, 0) << lat << "," << lon;
      EXPECT_LE(p.x, c.w) << lat << "," << lon;
      EXPECT_GE(p.y, 0) << lat << "," << lon;
      EXPECT_LE(p.y, c.h) << lat << "," << lon;
    }
    MapView flat;
    ASSERT_TRUE(fitMapToTargets(flat, targets, c.w, c.h, false));
    EXPECT_EQ(flat.span, plain.span);
    EXPECT_EQ(flat.centreLat, plain.centreLat);
  }
  // A wider-than-360 fit can be zoomed in and out again without jumping back to 360; on the
  // equirectangular map 360 stays the widest.
  MapView v;
  ASSERT_TRUE(fitMapToTargets(v, {target("n", 85.5, 0), target("s", -84, 0)}, 880, 300, true));
  ASSERT_GT(v.span, 360);
  const double fitted = v.span;
  zoomMapAbout(v, 0, 0, 880, 300, true, 440, 150, 1);
  EXPECT_NEAR(v.span, fitted * 0.85, 1e-9);
  zoomMapAbout(v, 0, 0, 880, 300, true, 440, 150, -1);
  EXPECT_NEAR(v.span, fitted, 1e-9);
  zoomMapAbout(v, 0, 0, 880, 300, true, 440, 150, -100);
  EXPECT_EQ(v.span, maxMapSpan(880, 300, true));
  EXPECT_EQ(maxMapSpan(880, 300, false), 360);
}

// Each pixel column of the drawn world shows a tile, and the tile that lies there: the one whose
// longitudes hold the column's (wrapped) longitude. Centres on and either side of the
// antimeridian, a centre left beyond +-180, a fit of targets all round the world; spans up to a
// whole world and beyond it (a Mercator view wider than 360 degrees).
TEST(MapTiles, EveryColumnOfTheDrawnWorldShowsItsOwnTile) {
  const double w = 1000, h = 560;
  std::vector<MapView> views;
  for (const double centreLon : {-179.5, 0.5, 180.0, 97.0, -250.0})
    for (const double span : {20.0, 90.0, 200.0, 309.0, 360.0, maxMapSpan(w, h, true)}) {
      MapView v;
      v.centreLat = 10;
      v.centreLon = centreLon;
      v.span = span;
      views.push_back(v);
    }
  std::vector<HostTarget> world;
  for (int lon = -170; lon <= 180; lon += 40) world.push_back(target("t", (lon % 80) / 2.0, lon));
  MapView fitted;
  ASSERT_TRUE(fitMapToTargets(fitted, world, w, h, true));
  views.push_back(fitted);

  for (const MapView& v : views) {
    SCOPED_TRACE(testing::Message() << "centre " << v.centreLon << " span " << v.span);
    const MapFrame f = mapFrame(v, 10, 20, w, h, true);
    const TileRange r = mapTileRange(v, f, 0, 18, 256);
    const std::vector<TileColumn> columns = mapTileColumns(v, f, r);
    const double n = std::ldexp(1.0, static_cast<int>(r.z));
    const MapWorldColumns world = mapDrawnWorld(f);
    // The drawn world is the canvas, or one world's width centred on it.
    EXPECT_NEAR(world.x1 - world.x0, std::min(w, f.worldPx), 1e-6);
    EXPECT_NEAR(world.x0 + world.x1, 2 * f.ox + w, 1e-6);
    int uncovered = 0, misplaced = 0;
    for (double x = std::ceil(world.x0) + 0.5; x < world.x1; x += 1) {
      const double lon = wrapLongitude(mapScreenToLatLon(v, f, x, f.oy).lon);
      bool covered = false;
      for (const TileColumn& c : columns) {
        if (!(x >= c.x0 && x < c.x1)) continue;
        covered = true;
        // Degrees east of the tile's west edge, taken round the circle.
        const double east = std::fmod(lon - (c.x / n * 360 - 180) + 720, 360);
        misplaced += !(east <= 360 / n + 1e-6 || east >= 360 - 1e-6);
      }
      uncovered += !covered;
    }
    EXPECT_EQ(uncovered, 0);
    EXPECT_EQ(misplaced, 0);
    // Rows reach from the world's top to its bottom, or the canvas edges.
    const double worldTop = f.oy + h / 2 - f.centreM * f.worldPx;
    const double worldBottom = worldTop + f.worldPx;
    EXPECT_LE(mapLatLonToScreen(v, f, tileRowLat(r.row0, n), 0).y, std::max(f.oy, worldTop) + 1e-3);
    EXPECT_GE(mapLatLonToScreen(v, f, tileRowLat(r.row1 + 1, n), 0).y, std::min(f.oy + h, worldBottom) - 1e-3);
  }
}

// Zooming with the mouse away from the centre moves the centre; any change of view leaves it
// within -180 .. 180, and the point under the mouse stays the same place on the earth.
TEST(MapView, CentreStaysOnTheWorldAfterEveryChange) {
  for (bool mercator : {false, true}) {
    SCOPED_TRACE(mercator ? "Mercator" : "plain");
    const double ox = 5, oy = 7, w = 900, h = 500;
    MapView v;
    v.centreLat = 20;
    v.centreLon = 15;
    v.span = 360;
    // One notch out at the right edge, one in at the left: each cycle moves the centre west.
    double travelled = 0;
    for (int cycle = 0; cycle < 12; ++cycle) {
      for (const auto& [mx, notches] : {std::pair{ox + w - 1, -1.0}, std::pair{ox + 1, 1.0}}) {
        const double before = v.centreLon;
        const LatLon p = mapScreenToLatLon(v, mapFrame(v, ox, oy, w, h, mercator), mx, oy + h / 2);
        zoomMapAbout(v, ox, oy, w, h, mercator, mx, oy + h / 2, notches);
        travelled += wrapLongitude(v.centreLon - before);
        EXPECT_LE(std::fabs(v.centreLon), 180);
        const LatLon q = mapScreenToLatLon(v, mapFrame(v, ox, oy, w, h, mercator), mx, oy + h / 2);
        EXPECT_NEAR(wrapLongitude(q.lon - p.lon), 0, 1e-7);
        EXPECT_NEAR(q.lat, p.lat, 1e-7);
      }
    }
    EXPECT_LT(travelled, -360);  // far enough to have left the world without the wrap
  }
  struct Case {
    const char* name;
    std::function<void(MapView&)> change;
    double centreLon;
  };
  const Case cases[] = {
      {"centred on a place given as 190", [](MapView& v) { v.centreOn(0, 190, 2); }, -170},
      {"following a target given as -200",
       [](MapView& v) {
         v.followedId = "f";
         followMapTarget(v, {target("f", 1, -200)});
       },
       160},
      {"dragged three worlds east", [](MapView& v) { panMap(v, 800, 400, false, -3 * 800 * 360 / v.span - 80, 0); },
       -5.4},
      {"fitted across the antimeridian",
       [](MapView& v) {
         v.fitRequested = true;
         fitMapToTargets(v, {target("a", 0, 170), target("b", 0, 200)});
       },
       -175},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MapView v;
    v.centreLon = -9 + 360;  // a centre left off the world by an older view
    v.span = 36;
    c.change(v);
    EXPECT_NEAR(v.centreLon, c.centreLon, 1e-9);
  }
}

// Whatever centre it is given, the map draws every place where it draws it from the same centre
// brought onto the world: each place once, within half a world of the centre.
TEST(MapProjection, AnyCentreDrawsLikeItsWrappedTwin) {
  struct Case {
    double centreLon, wrapped;
  };
  const Case cases[] = {{-539.5, -179.5}, {720.5, 0.5}, {900, 180}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.centreLon);
    MapView far, near;
    far.centreLon = c.centreLon;
    near.centreLon = c.wrapped;
    far.span = near.span = 360;
    for (bool mercator : {false, true}) {
      const MapFrame ff = mapFrame(far, 0, 0, 1000, 500, mercator), fn = mapFrame(near, 0, 0, 1000, 500, mercator);
      size_t drawn = 0;
      for (const auto& run : coastlineRuns) {
        for (uint32_t i = 1; i < run[1]; ++i) {
          const int16_t* a = coastlinePoints[run[0] + i - 1];
          const int16_t* b = coastlinePoints[run[0] + i];
          const double lat0 = a[1] / 100.0, lon0 = a[0] / 100.0, lat1 = b[1] / 100.0, lon1 = b[0] / 100.0;
          const bool d = mapCoastlineSegmentDrawn(far, ff, lat0, lon0, lat1, lon1);
          ASSERT_EQ(d, mapCoastlineSegmentDrawn(near, fn, lat0, lon0, lat1, lon1)) << lon0 << " .. " << lon1;
          drawn += d;
          ASSERT_NEAR(mapLatLonToScreen(far, ff, lat1, lon1).x, mapLatLonToScreen(near, fn, lat1, lon1).x, 2e-3);
        }
      }
      EXPECT_GT(drawn, 4000u);  // the whole world's coastline
      EXPECT_NEAR(mapLatLonToScreen(far, ff, 0, -179.9).x, mapLatLonToScreen(near, fn, 0, -179.9).x, 2e-3);
    }
  }
}

// A Mercator view wider than the world draws the world once, centred on the canvas: the grid's
// latitude lines run across all of it (not from one wrapped edge to the other), longitude lines
// stop at its seam, and latitude labels sit at its west edge.
TEST(MapGraticule, GridSpansTheWholeDrawnWorld) {
  const auto width = [](const std::string& s) { return 7.0f * static_cast<float>(s.size()); };
  for (const double centreLon : {0.0, -179.5, 100.0}) {
    SCOPED_TRACE(centreLon);
    MapView v;
    v.centreLat = 0;
    v.centreLon = centreLon;
    v.span = maxMapSpan(1200, 400, true);
    ASSERT_GT(v.span, 600);
    const MapFrame f = mapFrame(v, 10, 20, 1200, 400, true);
    const MapWorldColumns world = mapDrawnWorld(f);
    EXPECT_NEAR(world.x0, 10 + 600 - f.worldPx / 2, 1e-6);
    EXPECT_NEAR(world.x1, 10 + 600 + f.worldPx / 2, 1e-6);
    // 45-degree steps over one world, not over the whole (three worlds wide) view.
    const std::vector<double> lons = graticuleLongitudes(v);
    ASSERT_FALSE(lons.empty());
    EXPECT_LE(lons.size(), 10u);
    EXPECT_LE(lons.front(), centreLon - 135);
    EXPECT_GE(lons.back(), centreLon + 135);
    size_t latLabels = 0;
    for (const MapLabel& l : graticuleLabels(v, f, width, 13)) {
      EXPECT_GE(l.x, world.x0) << l.text;
      EXPECT_LE(l.x, world.x1 + 3) << l.text;  // the label of the east edge's line starts beside it
      latLabels += l.x == static_cast<float>(world.x0 + 3);
    }
    EXPECT_GE(latLabels, 2u);
  }
  // Within a world's span the drawn world is the whole canvas.
  MapView v;
  v.span = 300;
  const MapFrame f = mapFrame(v, 10, 20, 1200, 400, true);
  EXPECT_EQ(mapDrawnWorld(f).x0, 10);
  EXPECT_EQ(mapDrawnWorld(f).x1, 1210);
}
