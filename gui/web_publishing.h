#pragma once
// What the window hands the web server besides the status: decoded pictures when they changed,
// and basemap tiles the browser asked for. Kept apart from the plugin side: the window supplies
// the tile fetch and the BMP encoding.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "net/web_server.h"

namespace selvane::gui {

// True when the picture list differs from the revisions handed over last (count or any
// revision); the stored revisions then follow the new list.
bool notePictureRevisions(std::vector<std::uint64_t>& published,
                          const std::vector<std::uint64_t>& current);

// The basemap as the tile cache has it now.
struct BasemapState {
  bool active = false;  // a provider table and a live instance
  std::string attribution;
  std::uint32_t tileSize = 256;
};

// The basemap seen at the last frame: a change empties the web tile cache.
struct WebTilePump {
  bool basemapActive = false;
  std::string basemapAttribution;
};

inline constexpr int kWebTilesPerFrame = 16;

// 1 ready (rgb holds tileSize rows of 3 * tileSize bytes), 0 not ready yet, -1 failed.
using TileFetch =
    std::function<int(std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t>& rgb)>;
// An RGB tile as a BMP file; empty when it cannot be encoded.
using TileEncode =
    std::function<std::vector<std::uint8_t>(std::vector<std::uint8_t> rgb, std::uint32_t size)>;

// The window's per-frame tile step; returns the number of tiles answered (at most 16). Tiles the
// plugin has not produced yet are skipped and requests past the 16th dropped: the browser asks
// for them again.
int pumpWebTiles(WebTilePump& pump, const BasemapState& basemap, net::WebServer& server,
                 const TileFetch& fetch, const TileEncode& encode);

}  // namespace selvane::gui
