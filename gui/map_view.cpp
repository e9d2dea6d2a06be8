#include "gui/map_view.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

namespace selvane::gui {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kDeg = kPi / 180.0;
constexpr double kKmPerDegree = 111.32;
constexpr double kMercatorMaxLat = 85.05112878;
constexpr double kRingRadiiKm[] = {10, 25, 50, 100, 200, 400, 800, 1600};
constexpr double kGraticuleSteps[] = {0.05, 0.1, 0.25, 0.5, 1, 2, 5, 10, 15, 30, 45};

// Room for the glyphs: a fit keeps positions this far inside the canvas edges.
double fitMarginPx(double size) { return std::min(16.0, size / 4); }

// Degrees either side of the centre that the drawn world covers: the view, but never more than
// one world (a Mercator view may be wider than 360).
double drawnHalfSpan(const MapView& view) { return std::min(view.span / 2, 180.0); }

}  // namespace

void MapView::centreOn(double lat, double lon, double maxSpan) {
  centreLat = lat;
  centreLon = wrapLongitude(lon);
  fitRequested = false;
  positioned = true;
  if (span > maxSpan) span = maxSpan;
}

void MapView::setHome(double lat, double lon) {
  homeLat = lat;
  homeLon = lon;
  homeSet = true;
}

double mercatorY(double latDeg) {
  const double lat = std::clamp(latDeg, -kMercatorMaxLat, kMercatorMaxLat);
  const double s = std::sin(lat * kDeg);
  return 0.5 - std::log((1 + s) / (1 - s)) / (4 * kPi);
}

double mercatorLat(double m) { return std::atan(std::sinh((1 - 2 * m) * kPi)) / kDeg; }

MapFrame mapFrame(const MapView& view, double ox, double oy, double w, double h, bool mercator) {
  MapFrame f;
  f.ox = ox;
  f.oy = oy;
  f.w = w;
  f.h = h;
  f.mercator = mercator;
  f.latSpan = h * view.span / w;
  f.worldPx = w * 360.0 / view.span;
  f.centreM = mercatorY(view.centreLat);
  return f;
}

double lonFromCentre(const MapView& view, double lon) {
  // Wrapped as often as it takes, so that a centre left beyond +-180 still draws every place once.
  return wrapLongitude(lon - view.centreLon);
}

ScreenPoint mapLatLonToScreen(const MapView& view, const MapFrame& f, double lat, double lon) {
  const double d = lonFromCentre(view, lon);
  const double x = f.ox + f.w / 2 + d / view.span * f.w;
  const double y = f.mercator ? f.oy + f.h / 2 + (mercatorY(lat) - f.centreM) * f.worldPx
                              : f.oy + f.h / 2 + (view.centreLat - lat) / f.latSpan * f.h;
  return {static_cast<float>(x), static_cast<float>(y)};
}

LatLon mapScreenToLatLon(const MapView& view, const MapFrame& f, double x, double y) {
  LatLon p;
  p.lon = view.centreLon + (x - f.ox - f.w / 2) / f.w * view.span;
  if (f.mercator)
    p.lat = mercatorLat((y - f.oy - f.h / 2) / f.worldPx + f.centreM);
  else
    p.lat = view.centreLat - (y - f.oy - f.h / 2) / f.h * f.latSpan;
  return p;
}

LongitudeArc longitudeArc(std::vector<double> lons) {
  if (lons.empty()) return {};
  for (double& lon : lons) lon = wrapLongitude(lon);
  std::sort(lons.begin(), lons.end());
  // The gap across the antimeridian wins a tie, so a box that need not cross it keeps its plain
  // west and east edges.
  size_t after = 0;
  double widest = lons.front() + 360 - lons.back();
  for (size_t i = 1; i < lons.size(); ++i) {
    const double gap = lons[i] - lons[i - 1];
    if (gap > widest) {
      widest = gap;
      after = i;
    }
  }
  if (after == 0) return {lons.front(), lons.back()};
  return {lons[after], lons[after - 1] + 360};
}

namespace {

// The box around the visible targets, their latitudes mapped through `y` (plain degrees or
// Mercator) and their longitudes as the shortest arc; false when no target is visible.
struct TargetBox {
  double top = 0, bottom = 0, west = 0, east = 0;
};

template <typename LatToY>
bool visibleTargetBox(const std::vector<core::HostTarget>& targets, LatToY y, TargetBox& box) {
  bool any = false;
  std::vector<double> lons;
  for (const core::HostTarget& t : targets) {
    if (!core::isTargetFresh(t.target.ageMs, static_cast<int>(t.target.kind)).visible) continue;
    const double v = y(t.target.latDeg);
    if (!any) {
      box.top = box.bottom = v;
      any = true;
    }
    box.top = std::min(box.top, v);
    box.bottom = std::max(box.bottom, v);
    lons.push_back(t.target.lonDeg);
  }
  const LongitudeArc arc = longitudeArc(std::move(lons));
  box.west = arc.west;
  box.east = arc.east;
  return any;
}

}  // namespace

bool fitMapToTargets(MapView& view, const std::vector<core::HostTarget>& targets) {
  if (!view.fitRequested) return false;
  TargetBox box;
  const bool any = visibleTargetBox(targets, [](double lat) { return lat; }, box);
  const double minLat = box.top, maxLat = box.bottom, minLon = box.west, maxLon = box.east;
  if (!any) return false;
  view.centreLat = (minLat + maxLat) / 2;
  view.centreLon = wrapLongitude((minLon + maxLon) / 2);
  view.span = std::clamp(std::max((maxLat - minLat) * 2, maxLon - minLon) * 1.6, 0.5, 360.0);
  view.fitRequested = false;
  view.positioned = true;
  return true;
}

bool fitMapToTargets(MapView& view, const std::vector<core::HostTarget>& targets, double w, double h,
                     bool mercator) {
  if (!fitMapToTargets(view, targets)) return false;
  if (!mercator || w <= 0 || h <= 0) return true;
  // Projected box of the visible targets (mercatorY clamps beyond +-85.05, as the drawing does).
  TargetBox box;
  visibleTargetBox(targets, [](double lat) { return mercatorY(lat); }, box);
  const double mTop = box.top, mBottom = box.bottom, west = box.west, east = box.east;
  const double marginX = fitMarginPx(w), marginY = fitMarginPx(h);
  view.centreLat = mercatorLat((mTop + mBottom) / 2);
  const double forHeight = (mBottom - mTop) * w * 360.0 / (h - 2 * marginY);
  const double forWidth = (east - west) * w / (w - 2 * marginX);
  view.span = std::min(std::max({view.span, forHeight, forWidth}), maxMapSpan(w, h, mercator));
  return true;
}

double maxMapSpan(double w, double h, bool mercator) {
  if (!mercator || w <= 0 || h <= 0) return 360.0;
  return 360.0 * std::max(w / (w - 2 * fitMarginPx(w)), w / (h - 2 * fitMarginPx(h)));
}

void followMapTarget(MapView& view, const std::vector<core::HostTarget>& targets) {
  if (view.followedId.empty()) return;
  for (const core::HostTarget& t : targets) {
    if (core::targetId(t.target) != view.followedId) continue;
    if (core::isTargetFresh(t.target.ageMs, static_cast<int>(t.target.kind)).visible) {
      view.centreLat = t.target.latDeg;
      view.centreLon = wrapLongitude(t.target.lonDeg);
    }
    return;
  }
}

void zoomMapAbout(MapView& view, double ox, double oy, double w, double h, bool mercator,
                  double mouseX, double mouseY, double notches) {
  const MapFrame before = mapFrame(view, ox, oy, w, h, mercator);
  const LatLon p = mapScreenToLatLon(view, before, mouseX, mouseY);
  view.span = std::clamp(view.span * std::pow(0.85, notches), 0.02, maxMapSpan(w, h, mercator));
  const double rx = mouseX - ox - w / 2, ry = mouseY - oy - h / 2;
  view.centreLon = p.lon - rx / w * view.span;
  if (mercator) {
    const double worldPx = w * 360.0 / view.span;
    view.centreLat = mercatorLat(mercatorY(p.lat) - ry / worldPx);
  } else {
    const double latSpan = h * view.span / w;
    view.centreLat = p.lat + ry / h * latSpan;
  }
  // Zooming away from the centre moves it; repeated, it would drift round the world for good.
  view.centreLon = wrapLongitude(view.centreLon);
}

void panMap(MapView& view, double w, double h, bool mercator, double dx, double dy) {
  view.centreLon -= dx / w * view.span;
  if (mercator) {
    const double worldPx = w * 360.0 / view.span;
    view.centreLat = mercatorLat(mercatorY(view.centreLat) - dy / worldPx);
  } else {
    view.centreLat += dy / h * (h * view.span / w);
  }
  view.centreLat = std::clamp(view.centreLat, -89.0, 89.0);
  view.centreLon = wrapLongitude(view.centreLon);
}

MapSegmentPieces mapSegmentPieces(const MapFrame& f, ScreenPoint a, ScreenPoint b) {
  MapSegmentPieces p;
  const double half = f.worldPx / 2;
  if (std::fabs(static_cast<double>(b.x) - a.x) <= half) {
    p.count = 1;
    p.from[0] = a;
    p.to[0] = b;
    return p;
  }
  // b seen from a's side of the seam lies one world-width over; the seam is the world's edge
  // half a world from the centre, on a's side.
  const double cx = f.ox + f.w / 2;
  const double dir = b.x > a.x ? -1.0 : 1.0;
  const double bx = b.x + dir * f.worldPx;
  const double edgeA = cx + dir * half, edgeB = cx - dir * half;
  const double t = bx == a.x ? 0.0 : (edgeA - a.x) / (bx - a.x);
  const float yEdge = static_cast<float>(a.y + std::clamp(t, 0.0, 1.0) * (static_cast<double>(b.y) - a.y));
  p.count = 2;
  p.from[0] = a;
  p.to[0] = {static_cast<float>(edgeA), yEdge};
  p.from[1] = {static_cast<float>(edgeB), yEdge};
  p.to[1] = b;
  return p;
}

bool mapCoastlineSegmentDrawn(const MapView& view, const MapFrame& f, double /*lat0*/, double lon0, double lat1,
                              double lon1) {
  if (!(std::fabs(lon0 - lon1) <= 180)) return false;
  const double south = view.centreLat - f.latSpan / 2 - f.latSpan;
  const double north = view.centreLat + f.latSpan / 2 + f.latSpan;
  if (!(lat1 >= south && lat1 <= north)) return false;
  // The ends as drawn, in degrees from the centre; ends more than half a world apart are drawn
  // as two pieces, each running out to the world's edge (+-180) on its own side.
  const double d0 = lonFromCentre(view, lon0), d1 = lonFromCentre(view, lon1);
  const double half = view.span / 2;
  auto overlaps = [half](double a, double b) { return std::max(a, b) >= -half && std::min(a, b) <= half; };
  if (std::fabs(d1 - d0) <= 180) return overlaps(d0, d1);
  const double edge0 = d0 < d1 ? -180.0 : 180.0;
  return overlaps(d0, edge0) || overlaps(-edge0, d1);
}

double wrapLongitude(double lon) {
  if (!std::isfinite(lon)) return lon;
  if (std::fabs(lon) > 1e6) lon = std::fmod(lon, 360.0);  // a handful of steps at most below
  while (lon > 180) lon -= 360;
  while (lon < -180) lon += 360;
  return lon;
}

namespace {

// Boxes closer than this read as one text ("-225" beside "135" read "1285").
constexpr float kLabelGap = 4.0f;

bool labelsOverlap(const MapLabel& a, const MapLabel& b) {
  return a.x < b.x + b.w + kLabelGap && b.x < a.x + a.w + kLabelGap && a.y < b.y + b.h && b.y < a.y + a.h;
}

}  // namespace

std::vector<MapLabel> graticuleLabels(const MapView& view, const MapFrame& f,
                                      const std::function<float(const std::string&)>& textWidth,
                                      float textHeight, const std::vector<MapLabel>& taken) {
  char text[32];
  std::vector<MapLabel> lon, lat;
  for (const double v : graticuleLongitudes(view)) {
    const ScreenPoint p = mapLatLonToScreen(view, f, view.centreLat + f.latSpan / 2, v);
    std::snprintf(text, sizeof text, "%.4g", wrapLongitude(v));
    lon.push_back({text, p.x + 3, static_cast<float>(f.oy + f.h - 16), textWidth(text), textHeight});
  }
  // At the west edge of the drawn world, which is the canvas's unless the view is wider than it.
  const float latX = static_cast<float>(mapDrawnWorld(f).x0 + 3);
  for (const double v : graticuleLatitudes(view, f)) {
    const ScreenPoint p = mapLatLonToScreen(view, f, v, view.centreLon);
    std::snprintf(text, sizeof text, "%.4g", v);
    lat.push_back({text, latX, p.y - 14, textWidth(text), textHeight});
  }
  std::stable_sort(lon.begin(), lon.end(), [](const MapLabel& a, const MapLabel& b) { return a.x < b.x; });
  std::stable_sort(lat.begin(), lat.end(), [](const MapLabel& a, const MapLabel& b) { return a.y < b.y; });

  std::vector<MapLabel> placed;
  auto place = [&](const MapLabel& l) {
    // A label cut by the canvas edge would read as another number ("177.5" as "7.5").
    const bool inside = l.x >= f.ox && l.x + l.w <= f.ox + f.w && l.y >= f.oy && l.y + l.h <= f.oy + f.h;
    if (!inside) return;
    for (const MapLabel& other : taken)
      if (labelsOverlap(l, other)) return;
    for (const MapLabel& other : placed)
      if (labelsOverlap(l, other)) return;
    placed.push_back(l);
  };
  for (const MapLabel& l : lon) place(l);
  for (const MapLabel& l : lat) place(l);
  return placed;
}

std::vector<double> graticuleLongitudes(const MapView& view) {
  const double half = drawnHalfSpan(view);
  return graticuleLines(view.centreLon - half, view.centreLon + half, graticuleStep(view.span));
}

MapWorldColumns mapDrawnWorld(const MapFrame& f) {
  const double cx = f.ox + f.w / 2;
  return {std::max(f.ox, cx - f.worldPx / 2), std::min(f.ox + f.w, cx + f.worldPx / 2)};
}

std::vector<double> graticuleLatitudes(const MapView& view, const MapFrame& f) {
  // Beyond the poles (or the Mercator world's edge, where the projection clamps) a line would
  // only repeat the edge, and its label read as a latitude that does not exist.
  const double limit = f.mercator ? kMercatorMaxLat : 90.0;
  std::vector<double> lines = graticuleLines(view.centreLat - f.latSpan / 2, view.centreLat + f.latSpan / 2,
                                             graticuleStep(view.span));
  std::erase_if(lines, [limit](double lat) { return !(std::fabs(lat) <= limit); });
  return lines;
}

double tileRowLat(double row, double n) { return mercatorLat(row / n); }

std::vector<TileColumn> mapTileColumns(const MapView& view, const MapFrame& f, const TileRange& r) {
  std::vector<TileColumn> columns;
  const int64_t n = int64_t{1} << r.z;
  const double cx = f.ox + f.w / 2;
  // Unwrapped, like the range: a column lies where its longitudes lie about the centre. Its
  // neighbour's west edge is computed alike, so adjacent tiles meet without a gap.
  auto edge = [&](int64_t col) {
    return cx + (static_cast<double>(col) / static_cast<double>(n) * 360 - 180 - view.centreLon) / view.span * f.w;
  };
  for (int64_t col = r.col0; col <= r.col1; ++col)
    columns.push_back({static_cast<uint32_t>(((col % n) + n) % n), edge(col), edge(col + 1)});
  return columns;
}

TileRange mapTileRange(const MapView& view, const MapFrame& f, uint32_t minZoom, uint32_t maxZoom,
                       uint32_t tileSize) {
  TileRange r;
  const double zf = std::floor(std::log2(f.worldPx / tileSize) + 0.5);
  const double zc = std::clamp(zf, static_cast<double>(minZoom), static_cast<double>(maxZoom));
  r.z = static_cast<uint32_t>(zc);
  const double n = std::ldexp(1.0, static_cast<int>(r.z));
  const double half = drawnHalfSpan(view);
  r.col0 = static_cast<int64_t>(std::floor((view.centreLon - half + 180) / 360 * n));
  r.col1 = static_cast<int64_t>(std::floor((view.centreLon + half + 180) / 360 * n));
  const double topLat = mapScreenToLatLon(view, f, f.ox, f.oy).lat;
  const double bottomLat = mapScreenToLatLon(view, f, f.ox, f.oy + f.h).lat;
  const int64_t last = static_cast<int64_t>(n) - 1;
  r.row0 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(mercatorY(topLat) * n)), 0, last);
  r.row1 = std::clamp<int64_t>(static_cast<int64_t>(std::floor(mercatorY(bottomLat) * n)), 0, last);
  r.col1 = std::min(r.col1, r.col0 + 64);
  r.row1 = std::min(r.row1, r.row0 + 64);
  return r;
}

double graticuleStep(double span) {
  for (double step : kGraticuleSteps)
    if (span / step <= 10) return step;
  return 45;
}

std::vector<double> graticuleLines(double from, double to, double step) {
  std::vector<double> lines;
  const double first = std::floor(from / step) * step;
  // Bounded so that a corrupt view (NaN, a huge span) cannot loop for long.
  for (int i = 0; i < 2000; ++i) {
    const double v = first + i * step;
    if (!(v <= to)) break;
    lines.push_back(v);
  }
  return lines;
}

std::vector<RangeRing> mapRangeRings(const MapView& view, const MapFrame& f) {
  std::vector<RangeRing> rings;
  if (!view.homeSet) return rings;
  const ScreenPoint home = mapLatLonToScreen(view, f, view.homeLat, view.homeLon);
  const double canvasKm = f.latSpan * kKmPerDegree;
  for (double r : kRingRadiiKm) {
    if (r > canvasKm) break;
    const ScreenPoint edge = mapLatLonToScreen(view, f, view.homeLat + r / kKmPerDegree, view.homeLon);
    const float px = std::fabs(home.y - edge.y);
    if (px < 8) continue;
    rings.push_back({r, px});
  }
  return rings;
}

ScaleBar mapScaleBar(const MapFrame& f) {
  const double kmPerPx = f.latSpan * kKmPerDegree / f.h;
  double km = 1;
  while (km / kmPerPx < 60) km *= 2;
  return {km, km / kmPerPx};
}

double greatCircleKm(double lat1, double lon1, double lat2, double lon2) {
  const double dLat = (lat2 - lat1) * kDeg, dLon = (lon2 - lon1) * kDeg;
  const double a = std::sin(dLat / 2) * std::sin(dLat / 2) +
                   std::cos(lat1 * kDeg) * std::cos(lat2 * kDeg) * std::sin(dLon / 2) * std::sin(dLon / 2);
  return 12742 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

double initialBearingDeg(double lat1, double lon1, double lat2, double lon2) {
  const double p1 = lat1 * kDeg, p2 = lat2 * kDeg, dLon = (lon2 - lon1) * kDeg;
  double b = std::atan2(std::sin(dLon) * std::cos(p2),
                        std::cos(p1) * std::sin(p2) - std::sin(p1) * std::cos(p2) * std::cos(dLon)) / kDeg;
  if (b < 0) b += 360;
  return b;
}

}  // namespace selvane::gui
