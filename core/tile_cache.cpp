/*
 * Turns tiles from one basemap plugin instance into textures, cached by tileKey with the use-clock
 * value of their last request. texture asks the plugin only on a cache miss, packs an acceptable
 * image and hands it to the TextureSink. evict trims the map once per frame. fetchTile reads the
 * same plugin but bypasses the map. Textures are deleted through the sink on eviction, on clear,
 * and before the sink is replaced.
 */
#include "core/tile_cache.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace selvane::core {

namespace {

TileImage blankTile() {
  TileImage image{};
  // The plugin gets a zeroed image whose size field tells it which struct size the host passes.
  image.size = sizeof(TileImage);
  return image;
}

// Copies the tile's rows into `rgb`, packed without gaps.
void packRows(const TileImage& image, std::vector<uint8_t>& rgb) {
  // Example: width 256 with stride 800 copies 768 bytes per row and drops the 32 padding bytes.
  const size_t row = size_t{3} * image.width;
  rgb.resize(row * image.height);
  for (uint32_t y = 0; y < image.height; ++y)
    std::memcpy(rgb.data() + y * row, image.pixels + size_t{y} * image.stride, row);
}

}  // namespace

TileCache::~TileCache() { clear(); }

void TileCache::setTextureSink(TextureSink* sink) {
  // Textures are deleted with the old sink and the entries dropped first, so no cached texture id
  // belongs to a different sink.
  deleteTextures();
  tiles_.clear();
  sink_ = sink;
}

void TileCache::setProvider(const BasemapTable* table) {
  if (table == table_) return;
  clear();
  if (!table) return;
  void* instance = table->create ? table->create() : nullptr;
  // A missing create or a null instance leaves the cache cleared and inactive.
  if (!instance) return;
  table_ = table;
  instance_ = instance;
  attribution_ = table->attribution ? table->attribution : "";
  minZoom_ = table->minZoom;
  maxZoom_ = table->maxZoom;
  tileSize_ = table->tileSize;
}

void TileCache::clear() {
  deleteTextures();
  tiles_.clear();
  if (table_ && instance_) table_->destroy(instance_);
  table_ = nullptr;
  instance_ = nullptr;
  attribution_.clear();
}

void TileCache::deleteTextures() {
  for (auto& [key, entry] : tiles_) {
    if (entry.texture != 0 && sink_) sink_->deleteTexture(entry.texture);
    entry.texture = 0;
  }
}

bool TileCache::acceptable(const TileImage& image) const {
  return image.pixels && image.width == tileSize_ && image.height == tileSize_ &&
         image.format == SELVANE_PIXELS_RGB8 && image.stride >= 3 * image.width &&
         image.width <= SELVANE_TILE_MAX_EDGE;
}

uint32_t TileCache::texture(uint32_t z, uint32_t x, uint32_t y) {
  if (!active()) return 0;
  const uint64_t key = tileKey(z, x, y);
  if (auto it = tiles_.find(key); it != tiles_.end()) {
    it->second.lastUse = useClock_;
    return it->second.texture;
  }
  TileImage image = blankTile();
  const int result = table_->fetchTile(instance_, z, x, y, &image);
  // A -1 answer is cached as failed, so the plugin is not asked again until the entry is evicted.
  // Any other answer besides SELVANE_TILE_READY is not cached and is asked again on the next call.
  if (result == -1) {
    tiles_[key] = TileEntry{0, useClock_, true};
    return 0;
  }
  if (result != SELVANE_TILE_READY) return 0;
  uint32_t texture = 0;
  if (acceptable(image) && sink_) {
    packRows(image, scratch_);
    texture = sink_->createRgbTexture(image.width, image.height, scratch_.data());
  }
  // The image is released whether or not a texture was made, and a texture of 0 is cached as
  // failed.
  table_->releaseTile(instance_, &image);
  tiles_[key] = TileEntry{texture, useClock_, texture == 0};
  return texture;
}

int TileCache::fetchTile(uint32_t z, uint32_t x, uint32_t y, std::vector<uint8_t>& rgb) {
  rgb.clear();
  if (!active()) return -1;
  TileImage image = blankTile();
  const int result = table_->fetchTile(instance_, z, x, y, &image);
  if (result == SELVANE_TILE_NOT_YET) return 0;
  if (result != SELVANE_TILE_READY) return -1;
  // An unacceptable image is still released and reported as -1.
  const bool ok = acceptable(image);
  if (ok) packRows(image, rgb);
  table_->releaseTile(instance_, &image);
  return ok ? 1 : -1;
}

void TileCache::evict() {
  ++useClock_;
  if (tiles_.size() <= kMaxTiles) return;
  std::vector<std::pair<uint64_t, uint64_t>> byUse;
  byUse.reserve(tiles_.size());
  for (const auto& [key, entry] : tiles_) byUse.emplace_back(entry.lastUse, key);
  const size_t surplus = tiles_.size() - kMaxTiles;
  // The pairs order by last use, then by key. Example: 515 tiles give a surplus of 3, so the three
  // least recently requested tiles go.
  std::partial_sort(byUse.begin(), byUse.begin() + surplus, byUse.end());
  for (size_t i = 0; i < surplus; ++i) {
    auto it = tiles_.find(byUse[i].second);
    if (it->second.texture != 0 && sink_) sink_->deleteTexture(it->second.texture);
    tiles_.erase(it);
  }
}

const TileCache::TileEntry* TileCache::entry(uint32_t z, uint32_t x, uint32_t y) const {
  auto it = tiles_.find(tileKey(z, x, y));
  return it == tiles_.end() ? nullptr : &it->second;
}

}  // namespace selvane::core
