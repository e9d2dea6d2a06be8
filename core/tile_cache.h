#pragma once
// Map tiles of the basemap plugin as textures for the map canvas, and as raw pixels for the web
// tile road. Serves one provider at a time; GUI thread only.
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/plugin_abi.h"
#include "core/texture_sink.h"

namespace selvane::core {

// x | y << 29 | z << 58 (x and y below 2^29, z below 64).
inline uint64_t tileKey(uint32_t z, uint32_t x, uint32_t y) {
  return uint64_t{x} | uint64_t{y} << 29 | uint64_t{z} << 58;
}

class TileCache {
 public:
  static constexpr size_t kMaxTiles = 512;

  struct TileEntry {
    uint32_t texture = 0;  // 0 for none
    uint64_t lastUse = 0;  // useClock of the frame that last asked for the tile
    bool failed = false;   // exactly when texture is 0
  };

  // Textures go to `sink`; without one no texture is made (tiles are cached as failed).
  explicit TileCache(TextureSink* sink = nullptr) : sink_(sink) {}
  ~TileCache();
  TileCache(const TileCache&) = delete;
  TileCache& operator=(const TileCache&) = delete;

  // Deletes every texture and stops using `sink` (before the GL context goes away), or hands
  // the cache a new sink.
  void setTextureSink(TextureSink* sink);

  // The same table again keeps everything; another one (or null) clears first.
  void setProvider(const BasemapTable* table);
  // Deletes every texture, destroys the plugin instance and forgets the provider.
  void clear();

  // The texture of one tile, or 0 when there is none (yet).
  uint32_t texture(uint32_t z, uint32_t x, uint32_t y);
  // Raw tile pixels for the web: 1 ready (rgb = tileSize rows of 3 x tileSize bytes), 0 not yet,
  // -1 failed. Leaves the textures alone.
  int fetchTile(uint32_t z, uint32_t x, uint32_t y, std::vector<uint8_t>& rgb);
  // Once per drawn map frame: advances the use clock and trims to kMaxTiles, oldest use first.
  void evict();

  bool active() const { return table_ && instance_; }
  const BasemapTable* table() const { return table_; }
  void* instance() const { return instance_; }
  const std::string& attribution() const { return attribution_; }
  uint32_t minZoom() const { return minZoom_; }
  uint32_t maxZoom() const { return maxZoom_; }
  uint32_t tileSize() const { return tileSize_; }
  size_t size() const { return tiles_.size(); }
  const TileEntry* entry(uint32_t z, uint32_t x, uint32_t y) const;

 private:
  bool acceptable(const TileImage& image) const;
  void deleteTextures();

  TextureSink* sink_;
  const BasemapTable* table_ = nullptr;
  void* instance_ = nullptr;
  std::string attribution_;
  uint32_t minZoom_ = 0;
  uint32_t maxZoom_ = 19;
  uint32_t tileSize_ = 256;
  std::unordered_map<uint64_t, TileEntry> tiles_;
  uint64_t useClock_ = 0;
  std::vector<uint8_t> scratch_;
};

}  // namespace selvane::core
