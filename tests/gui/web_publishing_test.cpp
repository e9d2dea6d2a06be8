/*
 * Tests the window-side helpers that feed the web server: notePictureRevisions keeps the list of
 * published picture revisions and reports whether it changed, and pumpWebTiles takes the server's
 * queued tile requests, fetches each through one callback, encodes it through another and stores
 * the result in the server's tile cache. The fixture drives pumpWebTiles with fake callbacks and
 * reads the cache directly through server.impl().tiles. Each tile test pumps once first, which
 * sees the basemap switched on and starts from an empty cache.
 */
#include <gtest/gtest.h>

#include <vector>

#include "gui/web_publishing.h"
#include "net/web_server_impl.h"
#include "tests/support/child_process.h"

namespace selvane::gui {
namespace {

using Lookup = net::WebTileCache::Lookup;

TEST(WebPictures, HandedOverOnlyWhenARevisionOrTheCountChanges) {
  std::vector<std::uint64_t> published;
  // Empty against empty is no change.
  EXPECT_FALSE(notePictureRevisions(published, {}));
  EXPECT_TRUE(notePictureRevisions(published, {1, 5}));
  EXPECT_FALSE(notePictureRevisions(published, {1, 5}));
  EXPECT_TRUE(notePictureRevisions(published, {1, 6}));
  // A shorter list counts as a change even though its first entry matches, and replaces what was
  // published.
  EXPECT_TRUE(notePictureRevisions(published, {1}));
  EXPECT_EQ(published, (std::vector<std::uint64_t>{1}));
}

class WebTilePumpTest : public ::testing::Test {
 protected:
  void SetUp() override {
    net::WebServerConfig config;
    config.enabled = true;
    config.port = testkit::freeLoopbackPort();
    std::string error;
    ASSERT_TRUE(server.start(config, error)) << error;
    basemap.active = true;
    basemap.attribution = "Tiles A";
    basemap.tileSize = 2;
  }
  // A lookup that finds nothing queues the tile as a request for the next pump; the output bytes
  // are discarded.
  Lookup ask(std::uint32_t z, std::uint32_t x, std::uint32_t y) {
    std::vector<std::uint8_t> out;
    return server.impl().tiles.lookup(z, x, y, out);
  }
  int pump() {
    // The tile's x picks the outcome; notReady and failing default to 1000, beyond every x the
    // tests ask for, so by default every fetch succeeds.
    return pumpWebTiles(state, basemap, server, [this](std::uint32_t, std::uint32_t x, std::uint32_t,
                                                       std::vector<std::uint8_t>& rgb) {
      ++fetches;
      if (x == notReady) return 0;
      if (x == failing) return -1;
      // 12 bytes is a 2 by 2 tile at three bytes per pixel; the fake encoder gives 'B', 'M', the
      // size and the first byte, so a cached tile reads {'B','M',2,7}.
      rgb.assign(12, 7);
      return 1;
    },
                        [](std::vector<std::uint8_t> rgb, std::uint32_t size) {
                          return std::vector<std::uint8_t>{'B', 'M', static_cast<std::uint8_t>(size),
                                                           rgb[0]};
                        });
  }

  net::WebServer server;
  BasemapState basemap;
  WebTilePump state;
  std::uint32_t notReady = 1000, failing = 1000;
  int fetches = 0;
};

TEST_F(WebTilePumpTest, SixteenTilesPerFrameAndTheRestAskedAgain) {
  pump();  // the basemap switched on: the cache starts empty
  for (std::uint32_t x = 0; x < 20; ++x) ASSERT_EQ(ask(5, x, 0), Lookup::Pending);
  // Twenty requests are pending and one pump answers only 16 of them.
  EXPECT_EQ(pump(), 16);
  EXPECT_EQ(fetches, 16);
  std::vector<std::uint8_t> bytes;
  EXPECT_EQ(server.impl().tiles.lookup(5, 0, 0, bytes), Lookup::Cached);
  EXPECT_EQ(bytes, (std::vector<std::uint8_t>{'B', 'M', 2, 7}));
  // The four dropped ones are queued again by the browser's next request.
  EXPECT_EQ(ask(5, 19, 0), Lookup::Pending);
  // Only x = 19 was asked again, so this pump answers just that one.
  EXPECT_EQ(pump(), 1);
  EXPECT_EQ(ask(5, 19, 0), Lookup::Cached);
}

TEST_F(WebTilePumpTest, NotReadyIsSkippedAndFailedIsKnownMissing) {
  pump();
  notReady = 1;
  failing = 2;
  for (std::uint32_t x = 1; x <= 3; ++x) ask(4, x, 0);
  // x = 1 is not ready and is not counted; x = 2 fails and is counted, as is x = 3, giving 2.
  EXPECT_EQ(pump(), 2);
  EXPECT_EQ(ask(4, 1, 0), Lookup::Pending) << "not cached, queued again";
  EXPECT_EQ(ask(4, 2, 0), Lookup::Missing);
  EXPECT_EQ(ask(4, 3, 0), Lookup::Cached);
}

TEST_F(WebTilePumpTest, BasemapChangesEmptyTheCacheAndNoBasemapTakesNothing) {
  pump();
  ask(3, 0, 0);
  pump();
  ASSERT_EQ(ask(3, 0, 0), Lookup::Cached);
  basemap.attribution = "Tiles B";
  pump();
  // Changing the attribution alone counts as another provider and empties the cache.
  EXPECT_EQ(ask(3, 0, 0), Lookup::Pending) << "another provider's tiles are gone";

  basemap.active = false;
  fetches = 0;
  // With no active basemap the pump answers nothing and never calls the fetch callback.
  EXPECT_EQ(pump(), 0);
  for (std::uint32_t x = 0; x < 70; ++x) ask(8, x, 0);
  EXPECT_EQ(pump(), 0);
  EXPECT_EQ(fetches, 0);
  // Seventy asks leave 64 queued requests, since no pump takes any.
  EXPECT_EQ(server.takeTileRequests().size(), 64u) << "the queue fills up and stays";
}

}  // namespace
}  // namespace selvane::gui
