/*
 * Tests TileCache. It asks a basemap plugin table for tiles, checks each tile against the table's
 * size and format, and turns good tiles into textures through a TextureSink. Tiles are cached
 * under a key packed from zoom, row and column, and evict() trims the cache after a frame.
 * fetchTile returns packed RGB bytes without touching the texture map. The fake plugin and the
 * counting sink record every call, so the tests can check creation, release and deletion counts.
 */
#include <gtest/gtest.h>

#include <map>
#include <tuple>
#include <vector>

#include "core/tile_cache.h"

using namespace selvane::core;

namespace {

// A scripted basemap plugin: answers per tile, counts every call.
struct FakeBasemap {
  // Only 1 fills the tile. Any other result leaves `out` untouched and is returned as is.
  int result = 1;          // fetchTile result
  uint32_t width = 256;    // the tile it hands out
  uint32_t format = SELVANE_PIXELS_RGB8;
  // 768 is 256 pixels times 3 bytes, so rows are packed for RGB8.
  uint32_t stride = 768;
  bool nullPixels = false;
  int creates = 0, destroys = 0, fetches = 0, releases = 0;
  // Large enough for a 1024-pixel-square RGB tile. Every byte is 7, so the sink can check the
  // first and last byte.
  std::vector<uint8_t> pixels = std::vector<uint8_t>(1024 * 1024 * 3, 7);
};
FakeBasemap fake;
int instanceTag;

void* create() { ++fake.creates; return &instanceTag; }
void destroy(void*) { ++fake.destroys; }
void unused(void*) {}
int fetch(void*, uint32_t, uint32_t, uint32_t, TileImage* out) {
  ++fake.fetches;
  if (fake.result == 1) {
    out->width = out->height = fake.width;
    out->format = fake.format;
    out->stride = fake.stride;
    out->pixels = fake.nullPixels ? nullptr : fake.pixels.data();
  }
  return fake.result;
}
void release(void*, TileImage*) { ++fake.releases; }

// The tests read the fifth value as maxZoom and the sixth as tileSize. A null attribution reads as
// "".
const BasemapTable kTable = {sizeof(BasemapTable), 0, "Tiles (c) test", 1, 12, 256, 0,
                             create, fetch, release, unused, destroy};
const BasemapTable kOtherTable = {sizeof(BasemapTable), 0, nullptr, 0, 3, 512, 0,
                                  create, fetch, release, unused, destroy};

// Counts texture calls and checks every deleted texture was made and is deleted once.
struct CountingSink : TextureSink {
  uint32_t next = 1;
  std::map<uint32_t, bool> live;
  int creates = 0, deletes = 0;
  uint32_t createRgbTexture(uint32_t w, uint32_t h, const uint8_t* rgb) override {
    EXPECT_EQ(rgb[0], 7);
    // The last byte of a w×h RGB buffer. Reading it checks that the cache hands over a packed
    // buffer of the full size.
    EXPECT_EQ(rgb[size_t{3} * w * h - 1], 7);
    ++creates;
    live[next] = true;
    return next++;
  }
  void deleteTexture(uint32_t t) override {
    // live[t] is false both for a texture never made and for one already deleted.
    EXPECT_TRUE(live[t]) << "texture " << t << " deleted twice or never made";
    live[t] = false;
    ++deletes;
  }
};

class TileCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeBasemap{}; }
  CountingSink sink;
};

}  // namespace

// Traced: tileKey(1, 2, 3) puts the column 2 in the low bits, the row 3 from bit 29 and the zoom 1
// from bit 58. Comparing keys therefore orders by zoom, then row, then column.
TEST(TileKey, PacksColumnRowAndZoom) {
  EXPECT_EQ(tileKey(0, 0, 0), 0u);
  EXPECT_EQ(tileKey(1, 2, 3), 2u | 3ull << 29 | 1ull << 58);
  EXPECT_LT(tileKey(1, 5, 5), tileKey(2, 0, 0));  // zoom orders first, then row, then column
  EXPECT_LT(tileKey(2, 7, 0), tileKey(2, 0, 1));
}

// Setting the same table again keeps the instance and its textures. A different table destroys the
// old instance and deletes its textures. A null provider destroys the instance and leaves tileSize
// as it was.
TEST_F(TileCacheTest, ProviderLifecycle) {
  TileCache cache(&sink);
  EXPECT_EQ(cache.texture(1, 0, 0), 0u);  // no provider: the plugin is not asked
  EXPECT_EQ(fake.fetches, 0);
  cache.setProvider(&kTable);
  EXPECT_EQ(cache.attribution(), "Tiles (c) test");
  EXPECT_EQ(cache.tileSize(), 256u);
  EXPECT_NE(cache.texture(1, 0, 0), 0u);
  cache.setProvider(&kTable);  // same table: textures kept
  EXPECT_EQ(cache.size(), 1u);
  EXPECT_EQ(fake.creates, 1);

  fake.width = 512;
  cache.setProvider(&kOtherTable);  // another table: old instance destroyed, textures deleted
  EXPECT_EQ(fake.destroys, 1);
  EXPECT_EQ(sink.deletes, 1);
  EXPECT_EQ(cache.attribution(), "");
  EXPECT_EQ(cache.maxZoom(), 3u);
  cache.setProvider(nullptr);
  EXPECT_EQ(fake.destroys, 2);
  EXPECT_FALSE(cache.active());
  EXPECT_EQ(cache.tileSize(), 512u);  // kept by clear
}

// A wrong width, a format other than RGB8, a stride below width times 3, or null pixels each lead
// to one fetch and one release. The tile is then cached as failed, so it is not fetched again and
// no texture is made.
TEST_F(TileCacheTest, MalformedTilesAreCachedAsFailedAfterOneRelease) {
  struct Case {
    const char* what;
    void (*spoil)(FakeBasemap&);
  } cases[] = {
      {"width", [](FakeBasemap& f) { f.width = 128; }},
      {"format", [](FakeBasemap& f) { f.format = SELVANE_PIXELS_GREY8; }},
      {"stride", [](FakeBasemap& f) { f.stride = 767; }},
      {"pixels", [](FakeBasemap& f) { f.nullPixels = true; }},
  };
  for (const Case& c : cases) {
    fake = FakeBasemap{};
    c.spoil(fake);
    TileCache cache(&sink);
    cache.setProvider(&kTable);
    EXPECT_EQ(cache.texture(3, 1, 2), 0u) << c.what;
    EXPECT_EQ(cache.texture(3, 1, 2), 0u) << c.what;
    EXPECT_EQ(fake.fetches, 1) << c.what;
    EXPECT_EQ(fake.releases, 1) << c.what;
    ASSERT_NE(cache.entry(3, 1, 2), nullptr);
    EXPECT_TRUE(cache.entry(3, 1, 2)->failed) << c.what;
  }
  EXPECT_EQ(sink.creates, 0);
}

// Results 0, 2 and -2 are not cached, so each call fetches again: 3 results times 2 calls gives 6
// fetches. -1 is cached as failed and not released, because no tile was handed out.
TEST_F(TileCacheTest, FetchResults) {
  TileCache cache(&sink);
  cache.setProvider(&kTable);
  for (int pending : {0, 2, -2}) {
    fake.result = pending;
    EXPECT_EQ(cache.texture(2, 0, 0), 0u);
    EXPECT_EQ(cache.texture(2, 0, 0), 0u);
    EXPECT_EQ(cache.size(), 0u) << pending;
  }
  EXPECT_EQ(fake.fetches, 6);
  fake.result = -1;  // failed: cached, not released, not asked again
  EXPECT_EQ(cache.texture(2, 0, 0), 0u);
  EXPECT_EQ(cache.texture(2, 0, 0), 0u);
  EXPECT_EQ(fake.fetches, 7);
  EXPECT_EQ(fake.releases, 0);
  EXPECT_TRUE(cache.entry(2, 0, 0)->failed);
}

// evict() ends a frame and trims to 512 entries. The least recently used frame goes first, and
// within one frame the smallest keys go first.
TEST_F(TileCacheTest, EvictsOldestUseThenSmallestKey) {
  TileCache cache(&sink);
  cache.setProvider(&kTable);
  // Frame 0 asks for tile (5, 0, 0); frame 1 asks for 512 others.
  cache.texture(5, 0, 0);
  cache.evict();
  for (uint32_t x = 0; x < 512; ++x) cache.texture(6, x, 0);
  ASSERT_EQ(cache.size(), 513u);
  cache.evict();
  EXPECT_EQ(cache.size(), 512u);
  EXPECT_EQ(cache.entry(5, 0, 0), nullptr);
  EXPECT_EQ(sink.deletes, 1);

  // One frame asking for 514 tiles: the two smallest keys go.
  for (uint32_t x = 0; x < 514; ++x) cache.texture(7, x, 1);
  cache.evict();
  EXPECT_EQ(cache.size(), 512u);
  EXPECT_EQ(cache.entry(7, 0, 1), nullptr);
  EXPECT_EQ(cache.entry(7, 1, 1), nullptr);
  EXPECT_NE(cache.entry(7, 2, 1), nullptr);
  // The 512 zoom-6 tiles are older than the 514 zoom-7 tiles and all go, along with the two
  // smallest zoom-7 keys.
  EXPECT_EQ(sink.deletes, sink.creates - 512);
}

// Without a provider the result is -1. A stride of 1000 is repacked to 768-byte rows. A wrong
// format returns -1 and empties the output, but is still released. Result 0 passes through
// unreleased. The unknown result 5 becomes -1, also unreleased, which leaves releases at 3.
TEST_F(TileCacheTest, RawTilesForTheWeb) {
  TileCache cache(&sink);
  std::vector<uint8_t> rgb{1};
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), -1);
  cache.setProvider(&kTable);
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), 1);
  EXPECT_EQ(rgb.size(), 256u * 256 * 3);
  EXPECT_EQ(cache.size(), 0u);  // the texture map is untouched
  fake.stride = 1000;           // padded rows are packed
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), 1);
  EXPECT_EQ(rgb.size(), 256u * 256 * 3);
  fake.format = 1;
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), -1);
  EXPECT_TRUE(rgb.empty());
  EXPECT_EQ(fake.releases, 3);
  fake.result = 0;
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), 0);
  fake.result = 5;
  EXPECT_EQ(cache.fetchTile(0, 0, 0, rgb), -1);
  EXPECT_EQ(fake.releases, 3);
}

// Detaching the sink deletes all 5 textures. After that, texture() makes nothing and clear() makes
// no sink calls, but still destroys the plugin instance.
TEST_F(TileCacheTest, SinkDetachDeletesEveryTextureAndMakesNoMoreCalls) {
  TileCache cache(&sink);
  cache.setProvider(&kTable);
  for (uint32_t x = 0; x < 5; ++x) cache.texture(4, x, 0);
  cache.setTextureSink(nullptr);
  EXPECT_EQ(sink.deletes, 5);
  EXPECT_EQ(cache.texture(4, 9, 0), 0u);  // no sink: nothing is made
  cache.clear();
  EXPECT_EQ(sink.creates, 5);
  EXPECT_EQ(sink.deletes, 5);
  EXPECT_EQ(fake.destroys, 1);
}
