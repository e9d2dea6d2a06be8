/*
 * Exercises the tile cache that sits between web requests and the code that fills tiles. lookup
 * answers Cached with the bytes, Missing for a tile stored empty, or Pending, in which case it
 * queues the tile once for takeRequests to drain. put stores a result, after which the tile is no
 * longer queued. The queue holds 64 requests and the store 256 tiles, dropping the tile least
 * recently looked up or stored; clear empties the store. Valid addresses have a zoom of at most
 * 22, with x and y below 2 to the zoom.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "net/web_tile_cache.h"

using selvane::net::isValidTileAddress;
using selvane::net::WebTileCache;
using Lookup = selvane::net::WebTileCache::Lookup;

TEST(WebTiles, AddressLimits) {
  EXPECT_TRUE(isValidTileAddress(0, 0, 0));
  EXPECT_FALSE(isValidTileAddress(0, 1, 0));
  EXPECT_FALSE(isValidTileAddress(0, 0, 1));
  // At zoom 22 the largest index is 2^22 - 1 = 4194303 on each axis; one more is refused.
  EXPECT_TRUE(isValidTileAddress(22, (1u << 22) - 1, (1u << 22) - 1));
  EXPECT_FALSE(isValidTileAddress(22, 1u << 22, 0));
  EXPECT_FALSE(isValidTileAddress(23, 0, 0));
  EXPECT_FALSE(isValidTileAddress(4294967295u, 0, 0));
}

TEST(WebTiles, PendingThenCachedOrMissing) {
  WebTileCache cache;
  std::vector<std::uint8_t> out;
  EXPECT_EQ(cache.lookup(3, 1, 2, out), Lookup::Pending);
  EXPECT_EQ(cache.lookup(3, 1, 2, out), Lookup::Pending);  // not queued twice
  EXPECT_EQ(cache.lookup(3, 2, 2, out), Lookup::Pending);
  auto taken = cache.takeRequests();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].z, 3u);
  EXPECT_EQ(taken[0].x, 1u);
  EXPECT_EQ(taken[0].y, 2u);
  EXPECT_TRUE(cache.takeRequests().empty());

  cache.put(3, 1, 2, {'B', 'M'});
  // An empty tile records that the tile does not exist, so later lookups answer Missing instead of
  // queueing it again.
  cache.put(3, 2, 2, {});
  EXPECT_EQ(cache.lookup(3, 1, 2, out), Lookup::Cached);
  EXPECT_EQ(out, (std::vector<std::uint8_t>{'B', 'M'}));
  EXPECT_EQ(cache.lookup(3, 2, 2, out), Lookup::Missing);
  EXPECT_TRUE(cache.takeRequests().empty());

  // A tile the window skipped is queued again by the next request.
  EXPECT_EQ(cache.lookup(5, 0, 0, out), Lookup::Pending);
  cache.takeRequests();
  EXPECT_EQ(cache.lookup(5, 0, 0, out), Lookup::Pending);
  EXPECT_EQ(cache.takeRequests().size(), 1u);

  cache.clear();
  EXPECT_EQ(cache.lookup(3, 1, 2, out), Lookup::Pending);
}

TEST(WebTiles, QueueHoldsSixtyFourRequests) {
  WebTileCache cache;
  std::vector<std::uint8_t> out;
  for (std::uint32_t x = 0; x < 65; ++x) EXPECT_EQ(cache.lookup(10, x, 0, out), Lookup::Pending);
  auto taken = cache.takeRequests();
  ASSERT_EQ(taken.size(), 64u);
  EXPECT_EQ(taken.back().x, 63u);
  // The 65th was not remembered as pending, so asking again now queues it.
  EXPECT_EQ(cache.lookup(10, 64, 0, out), Lookup::Pending);
  EXPECT_EQ(cache.takeRequests().size(), 1u);
}

TEST(WebTiles, LeastRecentlyUsedTileIsEvicted) {
  WebTileCache cache;
  std::vector<std::uint8_t> out;
  // 256 puts fill the store to its limit; the lookup of tile 0 refreshes it, so putting tile 256
  // evicts tile 1.
  for (std::uint32_t x = 0; x < 256; ++x) cache.put(10, x, 0, {1});
  EXPECT_EQ(cache.lookup(10, 0, 0, out), Lookup::Cached);  // tile 0 becomes the newest use
  cache.put(10, 256, 0, {1});
  EXPECT_EQ(cache.size(), 256u);
  EXPECT_EQ(cache.lookup(10, 0, 0, out), Lookup::Cached);
  EXPECT_EQ(cache.lookup(10, 1, 0, out), Lookup::Pending);  // the least recently used is gone
  EXPECT_EQ(cache.lookup(10, 256, 0, out), Lookup::Cached);
}
