#pragma once
// The map canvas's view state and its projection math, kept apart from the drawing so that it
// can be tested as plain functions. Coordinates are screen pixels with y growing downwards.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "core/host_targets.h"

namespace selvane::gui {

// One frame's projection: the canvas rectangle, the projection kind and the derived values.
struct MapFrame {
  double ox = 0, oy = 0, w = 0, h = 0;
  bool mercator = false;
  double latSpan = 0;  // h * span / w
  double worldPx = 0;  // w * 360 / span
  double centreM = 0;  // mercatorY(centreLat)
};

struct MapView {
  double centreLat = 54.0;
  double centreLon = -2.0;
  double span = 20.0;  // degrees of longitude across the canvas width
  bool homeSet = false;
  double homeLat = 0.0;
  double homeLon = 0.0;
  bool fitRequested = true;  // fit to the visible targets as soon as there are any
  bool positioned = false;
  std::string hoveredId;
  std::string followedId;
  std::string selectedId;
  // The projection of the last drawn frame (canvas rectangle included); for hit tests outside
  // the canvas code.
  MapFrame lastFrame;

  // Centres the view (longitude brought into -180 .. 180); lowers span to maxSpan when it is
  // larger (never raises it).
  void centreOn(double lat, double lon, double maxSpan);
  void setHome(double lat, double lon);
};

// 0 at the top of the world, 1 at the bottom; latitude clamped to +-85.05112878 first.
double mercatorY(double latDeg);
// The inverse: the latitude of a normalised Mercator y.
double mercatorLat(double m);

MapFrame mapFrame(const MapView& view, double ox, double oy, double w, double h, bool mercator);

struct ScreenPoint {
  float x = 0, y = 0;
};
struct LatLon {
  double lat = 0, lon = 0;
};
ScreenPoint mapLatLonToScreen(const MapView& view, const MapFrame& f, double lat, double lon);
// Degrees east of the view's centre at which a longitude is drawn: the difference wrapped into
// -180 .. 180, so that 179 seen from -179 lies at -2, whatever the centre.
double lonFromCentre(const MapView& view, double lon);
LatLon mapScreenToLatLon(const MapView& view, const MapFrame& f, double x, double y);

// The shortest arc of longitude that holds every one of `lons`: it runs east from `west` to
// `east`, leaving out the widest gap between neighbours on the circle; `east` exceeds 180 when
// the arc crosses the antimeridian. Of equal gaps the one across the antimeridian is left out.
struct LongitudeArc {
  double west = 0, east = 0;
};
LongitudeArc longitudeArc(std::vector<double> lons);

// View changes of one frame, applied before anything is drawn. Each leaves centreLon within
// -180 .. 180: repeated changes must not carry the view round the world for good.
// Fit to the visible targets when asked and any is visible; true when it fitted. The box of the
// fit holds the targets' latitude extremes and the shortest arc of their longitudes, so targets
// on either side of the antimeridian are fitted across it, not across the whole world.
bool fitMapToTargets(MapView& view, const std::vector<core::HostTarget>& targets);
// The same on a canvas of w x h pixels. On Web Mercator, equal latitude steps are not equal
// pixel steps, so the plain rule can leave polar targets off the canvas: there the view is
// centred on the targets' projected box and widened until every visible target's projected
// position lies inside the canvas (a few pixels in from its edges). The plain span stays the
// lower bound; the span may exceed 360 when the whole Mercator world is needed on a wide canvas.
bool fitMapToTargets(MapView& view, const std::vector<core::HostTarget>& targets, double w, double h,
                     bool mercator);
// Centre on the followed target while it is visible.
void followMapTarget(MapView& view, const std::vector<core::HostTarget>& targets);
// The widest span: 360, or on Web Mercator as wide as the whole (square) world needs to fit the
// canvas height, margins included.
double maxMapSpan(double w, double h, bool mercator);
// Wheel zoom by `notches` keeping the point under (mouseX, mouseY) in place; the span stays
// within 0.02 .. maxMapSpan, the centre's longitude is then brought into -180 .. 180.
void zoomMapAbout(MapView& view, double ox, double oy, double w, double h, bool mercator,
                  double mouseX, double mouseY, double notches);
// A drag of (dx, dy) pixels; then latitude clamped to +-89 and longitude brought into +-180.
void panMap(MapView& view, double w, double h, bool mercator, double dx, double dy);

// A line between two projected points. Ends more than half a world-width apart lie on either
// side of the view's seam (centre +-180): the straight line would run across the whole canvas,
// so it is split there into two pieces, each ending at the world's edge on its own side.
struct MapSegmentPieces {
  int count = 0;
  ScreenPoint from[2], to[2];
};
MapSegmentPieces mapSegmentPieces(const MapFrame& f, ScreenPoint a, ScreenPoint b);

// Whether the coastline segment from (lat0, lon0) to (lat1, lon1) is drawn: its ends are at most
// 180 degrees of longitude apart (a longer one is an antimeridian crossing and is never drawn),
// some part of it, placed about the centre as the projection places it (split at the seam like
// mapSegmentPieces), lies within the view's longitudes, and the second end's latitude lies within
// the view's latitudes widened by the view's height on either side.
bool mapCoastlineSegmentDrawn(const MapView& view, const MapFrame& f, double lat0, double lon0, double lat1,
                              double lon1);

// A longitude brought into -180 .. 180 (labels of lines beyond the seam).
double wrapLongitude(double lon);

// One text placed on the canvas, with its box.
struct MapLabel {
  std::string text;
  float x = 0, y = 0, w = 0, h = 0;
};
// The graticule's labels as drawn: longitudes ("%.4g", wrapped into -180 .. 180) along the
// bottom edge from left to right, then latitudes along the drawn world's west edge from top to
// bottom. A label that would overlap (or touch) one already placed, or one of `taken` (the scale
// bar's label), is left out, as is one that does not fit wholly inside the canvas. textWidth
// measures a label in pixels.
std::vector<MapLabel> graticuleLabels(const MapView& view, const MapFrame& f,
                                      const std::function<float(const std::string&)>& textWidth,
                                      float textHeight, const std::vector<MapLabel>& taken = {});

// The world as drawn: every longitude once, from the centre -180 to the centre +180, in screen
// columns cut to the canvas. Narrower than the canvas only when the span exceeds 360.
struct MapWorldColumns {
  double x0 = 0, x1 = 0;
};
MapWorldColumns mapDrawnWorld(const MapFrame& f);

// Tiles covering the drawn world in view: zoom z, columns (unwrapped) and rows, each at most 65
// long.
struct TileRange {
  uint32_t z = 0;
  int64_t col0 = 0, col1 = -1;
  int64_t row0 = 0, row1 = -1;
};
TileRange mapTileRange(const MapView& view, const MapFrame& f, uint32_t minZoom, uint32_t maxZoom,
                       uint32_t tileSize);
// Where each column of the range is drawn: its wrapped tile column and its screen edges, taken
// from its unwrapped longitudes about the centre (never wrapped one by one, which would put a
// column just over 180 degrees west of the centre one world east). A column across the world's
// seam comes twice, once on either side; drawing is cut to mapDrawnWorld.
struct TileColumn {
  uint32_t x = 0;
  double x0 = 0, x1 = 0;
};
std::vector<TileColumn> mapTileColumns(const MapView& view, const MapFrame& f, const TileRange& r);
// The latitude of the top edge of tile row `row` of n.
double tileRowLat(double row, double n);

// Grid step in degrees: the first of 0.05 ... 45 with span / step <= 10.
double graticuleStep(double span);
// The grid's lines between `from` and `to` (degrees): multiples of `step`, starting at the one at
// or below `from`.
std::vector<double> graticuleLines(double from, double to, double step);
// The grid's longitude lines across the drawn world in view (unwrapped, as the view's edges are).
std::vector<double> graticuleLongitudes(const MapView& view);
// The grid's latitude lines across the view that lie on the world: within +-90, on Web Mercator
// within the projection's +-85.05112878.
std::vector<double> graticuleLatitudes(const MapView& view, const MapFrame& f);

struct RangeRing {
  double radiusKm;
  float radiusPx;
};
// Rings up to the canvas height in kilometres, those under 8 pixels left out.
std::vector<RangeRing> mapRangeRings(const MapView& view, const MapFrame& f);

struct ScaleBar {
  double km;
  double px;
};
// 1 km doubled until the bar is at least 60 pixels long.
ScaleBar mapScaleBar(const MapFrame& f);

// Great-circle distance in kilometres and initial bearing in degrees [0, 360) from a to b.
double greatCircleKm(double lat1, double lon1, double lat2, double lon2);
double initialBearingDeg(double lat1, double lon1, double lat2, double lon2);

}  // namespace selvane::gui
