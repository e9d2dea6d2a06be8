#pragma once
// Basemap tiles for the browser map. Only the window's thread may call the basemap plugin, so
// the tile route answers from this cache or queues the tile and answers "pending"; the window
// takes the queue once per frame and puts the rendered tiles back.
#include <cstdint>
#include <deque>
#include <mutex>
#include <set>
#include <unordered_map>
#include <vector>

namespace selvane::net {

struct TileRequest {
  std::uint32_t z = 0;
  std::uint32_t x = 0;
  std::uint32_t y = 0;
};

struct WebTileEntry {
  std::vector<std::uint8_t> bytes;  // a BMP file; empty for a tile known to be missing
  std::uint64_t lastUse = 0;
};

inline constexpr std::uint32_t kMaxTileZoom = 22;

// x | y << 29 | z << 58; distinct for every valid address (z <= 22).
std::uint64_t tileKey(std::uint32_t z, std::uint32_t x, std::uint32_t y);

// z at most 22 and x, y below 2^z.
bool isValidTileAddress(std::uint32_t z, std::uint32_t x, std::uint32_t y);

class WebTileCache {
 public:
  static constexpr std::size_t kMaxTiles = 256;
  static constexpr std::size_t kMaxRequests = 64;

  enum class Lookup { Cached, Missing, Pending };

  // Cached: bytes copied to out. Missing: the tile is known not to exist. Pending: queued now
  // (or already queued, or the queue is full and it is not remembered).
  Lookup lookup(std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t>& out);
  // Stores an answer; beyond kMaxTiles the least recently put or served tile goes.
  void put(std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t> bytes);
  // Every queued request in arrival order; the queue and the pending set are left empty.
  std::vector<TileRequest> takeRequests();
  void clear();

  std::size_t size() const;

 private:
  mutable std::mutex mutex_;
  std::unordered_map<std::uint64_t, WebTileEntry> tiles_;
  std::uint64_t useClock_ = 0;
  std::deque<TileRequest> requests_;
  std::set<std::uint64_t> pending_;
};

}  // namespace selvane::net
