/*
 * Hands the web server what changed since the last frame. notePictureRevisions reports whether the
 * revision list moved. pumpWebTiles empties the tile cache when the basemap changes, then answers
 * queued tile requests through the window's fetch and encode callbacks.
 */
#include "gui/web_publishing.h"

namespace selvane::gui {

bool notePictureRevisions(std::vector<std::uint64_t>& published,
                          const std::vector<std::uint64_t>& current) {
  if (published == current) return false;
  published = current;
  return true;
}

int pumpWebTiles(WebTilePump& pump, const BasemapState& basemap, net::WebServer& server,
                 const TileFetch& fetch, const TileEncode& encode) {
  if (basemap.active != pump.basemapActive ||
      (basemap.active && basemap.attribution != pump.basemapAttribution)) {
    server.clearTiles();
    pump.basemapActive = basemap.active;
    pump.basemapAttribution = basemap.active ? basemap.attribution : std::string();
  }
  if (!basemap.active || !server.isRunning()) return 0;

  int answered = 0;
  for (const net::TileRequest& t : server.takeTileRequests()) {
    // takeTileRequests has already emptied the server's list, so requests past the limit are
    // dropped rather than left queued.
    if (answered >= kWebTilesPerFrame) break;
    std::vector<std::uint8_t> rgb;
    const int got = fetch(t.z, t.x, t.y, rgb);
    if (got == 0) continue;
    std::vector<std::uint8_t> bytes;
    // A fetch result of -1 leaves bytes empty, and that empty tile is still put and counted.
    if (got == 1) bytes = encode(std::move(rgb), basemap.tileSize);
    server.putTile(t.z, t.x, t.y, std::move(bytes));
    ++answered;
  }
  return answered;
}

}  // namespace selvane::gui
