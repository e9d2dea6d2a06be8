#pragma once
// The drawing area of the "Map" window: basemap tiles or the built-in coastline, graticule,
// range rings, tracks, targets with their tooltip, and a scale bar. Pans by dragging, zooms
// with the wheel. GUI thread.
#include <vector>

#include "core/host_targets.h"
#include "core/tile_cache.h"
#include "core/track_info_cache.h"
#include "gui/map_view.h"

struct ImDrawList;
struct ImVec2;

namespace selvane::gui {

// Draws at the cursor of the current window and leaves one item "##mapcanvas" of the given
// size; draws nothing below 32 pixels either way. Either cache may be null.
void drawMapCanvas(MapView& view, float width, float height,
                   const std::vector<core::HostTarget>& targets,
                   const std::vector<core::HostTrack>& tracks, core::TileCache* tiles,
                   core::TrackInfoCache* trackInfo);

// The aircraft silhouette turned to courseDeg, `size` pixels from centre to nose.
void drawAircraftGlyph(ImDrawList* drawList, const ImVec2& centre, double courseDeg, float size,
                       unsigned int colour);

}  // namespace selvane::gui
