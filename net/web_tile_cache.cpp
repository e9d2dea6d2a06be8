/*
 * Holds basemap tile bytes keyed by zoom and position for the tile route, with a queue of tiles
 * still to render. lookup serves a hit or queues a miss, and pending_ keeps a key from being
 * queued twice. takeRequests hands the queue out and empties it. put stores the rendered bytes
 * and, past the cap, evicts the entry with the smallest lastUse.
 */
#include "net/web_tile_cache.h"

namespace selvane::net {

std::uint64_t tileKey(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  // x occupies bits 0-28, y bits 29-57 and z bits 58-63. Values below 2^22 and z up to 22 fit
  // without overlap.
  return static_cast<std::uint64_t>(x) | (static_cast<std::uint64_t>(y) << 29) |
         (static_cast<std::uint64_t>(z) << 58);
}

bool isValidTileAddress(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
  if (z > kMaxTileZoom) return false;
  // For example, z 3 gives a side of 8, so x and y each run from 0 to 7.
  const std::uint64_t side = std::uint64_t{1} << z;
  return x < side && y < side;
}

WebTileCache::Lookup WebTileCache::lookup(std::uint32_t z, std::uint32_t x, std::uint32_t y,
                                          std::vector<std::uint8_t>& out) {
  const std::uint64_t key = tileKey(z, x, y);
  std::lock_guard<std::mutex> lock(mutex_);
  if (auto it = tiles_.find(key); it != tiles_.end()) {
    // Serving counts as use, so a tile that is requested often outlives ones that are only put.
    it->second.lastUse = ++useClock_;
    if (it->second.bytes.empty()) return Lookup::Missing;
    out = it->second.bytes;
    return Lookup::Cached;
  }
  if (pending_.insert(key).second) {
    // When the queue is full the key is removed from pending_ again, so a later lookup can queue
    // it once there is room.
    if (requests_.size() >= kMaxRequests)
      pending_.erase(key);
    else
      requests_.push_back({z, x, y});
  }
  return Lookup::Pending;
}

void WebTileCache::put(std::uint32_t z, std::uint32_t x, std::uint32_t y,
                       std::vector<std::uint8_t> bytes) {
  std::vector<std::uint8_t> old;  // released after the lock
  std::lock_guard<std::mutex> lock(mutex_);
  WebTileEntry& entry = tiles_[tileKey(z, x, y)];
  old.swap(entry.bytes);
  entry.bytes = std::move(bytes);
  entry.lastUse = ++useClock_;
  if (tiles_.size() > kMaxTiles) {
    // This is a linear scan for the smallest lastUse. The tile just put holds the largest value,
    // so it is never the one evicted.
    auto oldest = tiles_.begin();
    for (auto it = tiles_.begin(); it != tiles_.end(); ++it)
      if (it->second.lastUse < oldest->second.lastUse) oldest = it;
    tiles_.erase(oldest);
  }
}

std::vector<TileRequest> WebTileCache::takeRequests() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<TileRequest> out(requests_.begin(), requests_.end());
  requests_.clear();
  // A lookup made between takeRequests and the matching put queues the tile again.
  pending_.clear();
  return out;
}

void WebTileCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  tiles_.clear();
  requests_.clear();
  pending_.clear();
}

std::size_t WebTileCache::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return tiles_.size();
}

}  // namespace selvane::net
