/*
 * Draws the map canvas with ImGui. drawMapCanvas first fits and follows targets, then reads wheel
 * zoom and left-drag pan from an invisible button and builds one MapFrame that every layer uses.
 * Layers are painted back to front inside a clip rect of the canvas: tiles, or the coastline when
 * no tile was drawn; graticule; home rings; tracks; targets; then the scale bar. The scale bar's
 * label is measured before the graticule so that grid labels avoid it. drawTargets returns the
 * nearest target under the mouse, which sets view.hoveredId and opens a tooltip.
 */
#include "gui/map_canvas.h"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>

#include "gui/map_coastline.h"
#include "gui/map_glyph.h"
#include "gui/plugin_window_rules.h"

namespace selvane::gui {

namespace {

constexpr ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

const ImU32 kBackground = rgba(16, 20, 26, 255);
const ImU32 kCoastline = rgba(96, 116, 136, 255);
const ImU32 kGraticule = rgba(60, 70, 84, 255);
const ImU32 kGraticuleLabel = rgba(120, 132, 148, 255);
const ImU32 kRing = rgba(70, 90, 110, 200);
const ImU32 kRingLabel = rgba(90, 110, 132, 255);
const ImU32 kHomeDot = rgba(255, 255, 255, 255);
const ImU32 kHomeLabel = rgba(220, 220, 220, 255);
const ImU32 kScale = rgba(220, 220, 220, 220);

// Kinds 1 to 4 get fixed colours and any other kind gets grey; alpha passes through unchanged.
ImU32 kindColour(int64_t kind, int alpha) {
  switch (kind) {
    case 1: return rgba(235, 40, 40, alpha);
    case 2: return rgba(120, 255, 170, alpha);
    case 3: return rgba(255, 210, 120, alpha);
    case 4: return rgba(230, 150, 255, alpha);
    default: return rgba(200, 200, 200, alpha);
  }
}

// Rounds to the nearest integer and caps at 255; for example, opacity 0.5 with scale 120 gives
// 60.5, which becomes 60.
int alphaOf(float opacity, float scale) {
  return std::min(255, static_cast<int>(opacity * scale + 0.5f));
}

ImVec2 toIm(ScreenPoint p) { return ImVec2(p.x, p.y); }

void text(ImDrawList* dl, float x, float y, ImU32 colour, const char* s) { dl->AddText(ImVec2(x, y), colour, s); }

// Tiles of the view; true when at least one was drawn.
bool drawTiles(ImDrawList* dl, const MapView& view, const MapFrame& f, core::TileCache& tiles) {
  const TileRange r = mapTileRange(view, f, tiles.minZoom(), tiles.maxZoom(), tiles.tileSize());
  // Tiles per side at zoom z; for example, z = 3 gives 8.
  const double n = std::ldexp(1.0, static_cast<int>(r.z));
  const std::vector<TileColumn> columns = mapTileColumns(view, f, r);
  // The world is drawn once, like the coastline and the targets: the tile across its seam is
  // cut there on both sides.
  const MapWorldColumns world = mapDrawnWorld(f);
  dl->PushClipRect(ImVec2(static_cast<float>(world.x0), static_cast<float>(f.oy)),
                   ImVec2(static_cast<float>(world.x1), static_cast<float>(f.oy + f.h)), true);
  bool drawn = false;
  for (int64_t row = r.row0; row <= r.row1; ++row) {
    // Only y is used, so the centre longitude serves for every row; row + 1's top is this row's
    // bottom, so rows meet without gaps.
    const float y0 = mapLatLonToScreen(view, f, tileRowLat(static_cast<double>(row), n), view.centreLon).y;
    const float y1 = mapLatLonToScreen(view, f, tileRowLat(static_cast<double>(row + 1), n), view.centreLon).y;
    for (const TileColumn& c : columns) {
      const uint32_t tex = tiles.texture(r.z, c.x, static_cast<uint32_t>(row));
      // A tile with no texture yet is skipped and the background shows through; if every tile is
      // skipped, the caller falls back to the coastline.
      if (tex == 0) continue;
      dl->AddImage(reinterpret_cast<ImTextureID>(static_cast<intptr_t>(tex)),
                   ImVec2(static_cast<float>(c.x0), y0), ImVec2(static_cast<float>(c.x1), y1));
      drawn = true;
    }
  }
  // Matches the PushClipRect above, so the layers drawn after this are clipped only by the canvas.
  dl->PopClipRect();
  return drawn;
}

// A line split where it crosses the view's seam, so it never runs across the whole canvas.
void drawSegment(ImDrawList* dl, const MapFrame& f, ScreenPoint a, ScreenPoint b, ImU32 colour, float thickness) {
  const MapSegmentPieces pieces = mapSegmentPieces(f, a, b);
  // pieces.count is 1 for an ordinary line and 2 when the line is split at the seam.
  for (int i = 0; i < pieces.count; ++i) dl->AddLine(toIm(pieces.from[i]), toIm(pieces.to[i]), colour, thickness);
}

void drawCoastline(ImDrawList* dl, const MapView& view, const MapFrame& f) {
  // Each run is {start, count}; consecutive points form segments, so a run with one point draws
  // nothing.
  for (const auto& run : coastlineRuns) {
    const int16_t* prev = coastlinePoints[run[0]];
    for (uint32_t i = 1; i < run[1]; ++i) {
      const int16_t* cur = coastlinePoints[run[0] + i];
      // Points are stored in hundredths of a degree; for example, -12345 becomes -123.45.
      const double lon0 = prev[0] / 100.0, lat0 = prev[1] / 100.0;
      const double lon1 = cur[0] / 100.0, lat1 = cur[1] / 100.0;
      // The segment is filtered before it is projected, so segments that are off the view cost no
      // drawing.
      if (mapCoastlineSegmentDrawn(view, f, lat0, lon0, lat1, lon1))
        drawSegment(dl, f, mapLatLonToScreen(view, f, lat0, lon0), mapLatLonToScreen(view, f, lat1, lon1),
                    kCoastline, 1.0f);
      prev = cur;
    }
  }
}

void drawGraticule(ImDrawList* dl, const MapView& view, const MapFrame& f, const MapLabel& scaleLabel) {
  // These are the view's south and north edges, used as the ends of each meridian.
  const double south = view.centreLat - f.latSpan / 2, north = view.centreLat + f.latSpan / 2;
  // Across the whole world as drawn; projecting the view's edges would wrap them back inside a
  // view wider than the world.
  const MapWorldColumns world = mapDrawnWorld(f);
  for (const double lat : graticuleLatitudes(view, f)) {
    const float y = mapLatLonToScreen(view, f, lat, view.centreLon).y;
    dl->AddLine(ImVec2(static_cast<float>(world.x0), y), ImVec2(static_cast<float>(world.x1), y), kGraticule, 1.0f);
  }
  for (const double lon : graticuleLongitudes(view)) {
    const ScreenPoint a = mapLatLonToScreen(view, f, north, lon);
    const ScreenPoint b = mapLatLonToScreen(view, f, south, lon);
    dl->AddLine(toIm(a), toIm(b), kGraticule, 1.0f);
  }
  // Widths are measured in the current font; the scale label is passed as already taken, so grid
  // labels avoid it.
  const auto width = [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; };
  for (const MapLabel& l : graticuleLabels(view, f, width, ImGui::GetFontSize(), {scaleLabel}))
    dl->AddText(ImVec2(l.x, l.y), kGraticuleLabel, l.text.data(), l.text.data() + l.text.size());
}

void drawHome(ImDrawList* dl, const MapView& view, const MapFrame& f) {
  // With no home set, there are no rings, dot or label.
  if (!view.homeSet) return;
  const ScreenPoint home = mapLatLonToScreen(view, f, view.homeLat, view.homeLon);
  char label[32];
  for (const RangeRing& ring : mapRangeRings(view, f)) {
    dl->AddCircle(toIm(home), ring.radiusPx, kRing, 64, 1.0f);
    std::snprintf(label, sizeof label, "%.0f km", ring.radiusKm);
    // The label sits just above the ring's top, 14 pixels over its highest point.
    text(dl, home.x + 3, home.y - ring.radiusPx - 14, kRingLabel, label);
  }
  dl->AddCircleFilled(toIm(home), 4.0f, kHomeDot);
  text(dl, home.x + 6, home.y + 2, kHomeLabel, "RX");
}

void drawTracks(ImDrawList* dl, const MapView& view, const MapFrame& f,
                const std::vector<core::HostTrack>& tracks, const std::vector<core::HostTarget>& targets) {
  for (const core::HostTrack& t : tracks) {
    // A single point cannot form a segment.
    if (t.points.size() < 2) continue;
    const core::Freshness fresh = core::isTrackTargetFresh(t, targets);
    if (!fresh.visible) continue;
    // Tracks are capped at alpha 120, so they stay fainter than targets, which reach 255.
    const ImU32 colour = kindColour(t.kind, alphaOf(fresh.alpha, 120));
    for (size_t i = 1; i < t.points.size(); ++i) {
      const TrackPoint& a = t.points[i - 1];
      const TrackPoint& b = t.points[i];
      // A step of more than 180 degrees in longitude is not drawn at all.
      if (std::fabs(a.lonDeg - b.lonDeg) > 180) continue;
      drawSegment(dl, f, mapLatLonToScreen(view, f, a.latDeg, a.lonDeg),
                  mapLatLonToScreen(view, f, b.latDeg, b.lonDeg), colour, 1.5f);
    }
  }
}

// Draws the targets; returns the one under the mouse, or null.
const core::HostTarget* drawTargets(ImDrawList* dl, const MapView& view, const MapFrame& f,
                                    const std::vector<core::HostTarget>& targets, bool hovered) {
  const ImVec2 mouse = ImGui::GetIO().MousePos;
  const core::HostTarget* picked = nullptr;
  // Only targets within 14 pixels of the mouse can be picked; a nearer target replaces the current
  // pick, and on equal distance the earlier target stays.
  float pickedDistance = 14.0f;
  for (const core::HostTarget& ht : targets) {
    const ::Target& t = ht.target;
    const core::Freshness fresh = core::isTargetFresh(t.ageMs, static_cast<int>(t.kind));
    if (!fresh.visible) continue;
    const ScreenPoint p = mapLatLonToScreen(view, f, t.latDeg, t.lonDeg);
    // Targets are kept up to 40 pixels beyond the canvas, so a glyph or label that crosses the
    // edge still draws its visible part.
    if (p.x < f.ox - 40 || p.x > f.ox + f.w + 40 || p.y < f.oy - 40 || p.y > f.oy + f.h + 40) continue;
    const ImU32 colour = kindColour(t.kind, alphaOf(fresh.alpha, 255));
    const std::string id = core::targetId(t);
    // A target without an id is never emphasised.
    const bool emphasised = !id.empty() && (id == view.selectedId || id == view.followedId);
    if (t.kind == 1) {
      // An emphasised aircraft becomes a filled disc with the glyph cut out of it in the
      // background colour.
      if (emphasised) {
        dl->AddCircleFilled(toIm(p), 13.0f, colour);
        drawAircraftGlyph(dl, toIm(p), t.courseDeg, 8.0f, kBackground);
      } else {
        drawAircraftGlyph(dl, toIm(p), t.courseDeg, 9.0f, colour);
      }
    } else {
      // The course tick is 12 pixels long, with 0 pointing up; for example, course 90 ends at (p.x
      // + 12, p.y).
      if (!std::isnan(t.courseDeg)) {
        const double rad = t.courseDeg * 3.14159265358979323846 / 180.0;
        dl->AddLine(toIm(p), ImVec2(p.x + static_cast<float>(std::sin(rad) * 12), p.y - static_cast<float>(std::cos(rad) * 12)),
                    colour, 1.5f);
      }
      dl->AddCircleFilled(toIm(p), 3.5f, colour);
      if (emphasised) dl->AddCircle(toIm(p), 9.0f, colour, 0, 2.0f);
    }
    const std::string label = core::targetLabel(t);
    // When emphasised, the label starts at 15 pixels, just past the disc of radius 13.
    dl->AddText(ImVec2(p.x + (emphasised ? 15.0f : 8.0f), p.y - 6), colour, label.data(), label.data() + label.size());
    // Picking runs only while the canvas is hovered.
    if (hovered) {
      const float d = std::hypot(p.x - mouse.x, p.y - mouse.y);
      if (d < pickedDistance) {
        pickedDistance = d;
        // Points into targets, so it stays valid only while the caller's vector is unchanged.
        picked = &ht;
      }
    }
  }
  return picked;
}

void drawTooltip(const core::HostTarget& ht, MapView& view, core::TrackInfoCache* trackInfo) {
  // The info cache is optional and is consulted only while it is active.
  const bool infoActive = trackInfo && trackInfo->isActive();
  const core::TrackInfoEntry* info =
      infoActive ? trackInfo->lookup(core::targetId(ht.target), ht.target.kind) : nullptr;
  ImGui::BeginTooltip();
  for (const TooltipLine& line : targetTooltipLines(ht, infoActive, info, view)) {
    switch (line.kind) {
      case TooltipLine::separator: ImGui::Separator(); break;
      case TooltipLine::dim: ImGui::TextDisabled("%s", line.content.c_str()); break;
      case TooltipLine::text: ImGui::TextUnformatted(line.content.c_str()); break;
    }
  }
  ImGui::EndTooltip();
}

// The scale bar's label, placed first so that grid labels keep clear of it.
MapLabel scaleBarLabel(const MapFrame& f) {
  char label[32];
  // Both the text and the bar come from mapScaleBar(f), so they always agree for the same frame.
  std::snprintf(label, sizeof label, "%.0f km", mapScaleBar(f).km);
  const ImVec2 size = ImGui::CalcTextSize(label);
  // The label sits 41 pixels above the bottom edge and the bar 26, so the text stays clear above
  // the bar.
  return {label, static_cast<float>(f.ox + 12), static_cast<float>(f.oy + f.h - 41), size.x, size.y};
}

void drawScaleBar(ImDrawList* dl, const MapFrame& f, const MapLabel& label) {
  const ScaleBar bar = mapScaleBar(f);
  const float x = static_cast<float>(f.ox + 12), y = static_cast<float>(f.oy + f.h - 26);
  dl->AddLine(ImVec2(x, y), ImVec2(x + static_cast<float>(bar.px), y), kScale, 2.0f);
  text(dl, label.x, label.y, kScale, label.text.c_str());
}

}  // namespace

void drawAircraftGlyph(ImDrawList* drawList, const ImVec2& centre, double courseDeg, float size,
                       unsigned int colour) {
  // Written straight into the draw list: one reserve for the whole glyph, no allocation.
  const std::vector<GlyphTriangle>& shape = aircraftTriangles();
  // A NaN course is drawn nose up.
  const double rad = (std::isnan(courseDeg) ? 0.0 : courseDeg) * 3.14159265358979323846 / 180.0;
  // Cosine and sine are premultiplied by size, so one multiply-add per axis both rotates and
  // scales.
  const float c = static_cast<float>(std::cos(rad)) * size, s = static_cast<float>(std::sin(rad)) * size;
  // The font atlas's white pixel lets untextured, solid-coloured triangles share the current
  // texture.
  const ImVec2 uv = ImGui::GetFontTexUvWhitePixel();
  // Each triangle gets three vertices of its own, so the index count equals the vertex count.
  const int count = static_cast<int>(shape.size()) * 3;
  drawList->PrimReserve(count, count);
  // PrimReserve does not advance _VtxCurrentIdx; each PrimWriteVtx does. So base + i names the
  // i-th vertex written here.
  const ImDrawIdx base = static_cast<ImDrawIdx>(drawList->_VtxCurrentIdx);
  for (int i = 0; i < count; ++i) {
    const ScreenPoint p = shape[i / 3][i % 3];
    drawList->PrimWriteVtx(ImVec2(centre.x + p.x * c - p.y * s, centre.y + p.x * s + p.y * c), uv, colour);
    drawList->PrimWriteIdx(static_cast<ImDrawIdx>(base + i));
  }
}

void drawMapCanvas(MapView& view, float width, float height,
                   const std::vector<core::HostTarget>& targets,
                   const std::vector<core::HostTrack>& tracks, core::TileCache* tiles,
                   core::TrackInfoCache* trackInfo) {
  // Returning before InvisibleButton means no item is submitted either.
  if (width < 32 || height < 32) return;
  // The map uses Mercator only when an active tile cache exists, and plain degrees otherwise.
  const bool mercator = tiles && tiles->active();
  // Fitting and following come before input and mapFrame, so this frame draws the updated centre.
  fitMapToTargets(view, targets, width, height, mercator);
  followMapTarget(view, targets);

  const ImVec2 origin = ImGui::GetCursorScreenPos();
  // The button claims hover and drag for the canvas and advances the cursor by its size.
  ImGui::InvisibleButton("##mapcanvas", ImVec2(width, height));
  const bool hovered = ImGui::IsItemHovered();
  const bool active = ImGui::IsItemActive();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 end(origin.x + width, origin.y + height);
  dl->PushClipRect(origin, end, true);
  dl->AddRectFilled(origin, end, kBackground);

  const ImGuiIO& io = ImGui::GetIO();
  if (hovered && io.MouseWheel != 0.0f)
    zoomMapAbout(view, origin.x, origin.y, width, height, mercator, io.MousePos.x, io.MousePos.y, io.MouseWheel);
  // Dragging pans only when the press began on the canvas, which is what makes the item active.
  if (active && ImGui::IsMouseDragging(ImGuiMouseButton_Left))
    panMap(view, width, height, mercator, io.MouseDelta.x, io.MouseDelta.y);

  // The frame is built after zoom and pan, so this frame's input shows at once.
  const MapFrame f = mapFrame(view, origin.x, origin.y, width, height, mercator);
  view.lastFrame = f;
  // The short circuit dereferences tiles only when mercator is true, which implies tiles is
  // non-null.
  const bool tilesDrawn = mercator && drawTiles(dl, view, f, *tiles);
  if (!tilesDrawn) drawCoastline(dl, view, f);
  const MapLabel scaleLabel = scaleBarLabel(f);
  drawGraticule(dl, view, f, scaleLabel);
  drawHome(dl, view, f);
  drawTracks(dl, view, f, tracks, targets);
  // The hovered id is cleared every frame and set again only when a target is picked.
  view.hoveredId.clear();
  const core::HostTarget* picked = drawTargets(dl, view, f, targets, hovered);
  if (picked) {
    view.hoveredId = core::targetId(picked->target);
    drawTooltip(*picked, view, trackInfo);
  }
  // The scale bar comes last, so it stays on top of targets and labels.
  drawScaleBar(dl, f, scaleLabel);
  dl->PopClipRect();
}

}  // namespace selvane::gui
