// The browser map fed by the example plugins: targets from the example track source in the status,
// tiles from the example basemap answered through the window's tile step, in headless Chromium.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <mutex>
#include <thread>

#include "core/bmp_encoder.h"
#include "core/plugin_host.h"
#include "core/plugin_services.h"
#include "core/plugin_tables.h"
#include "core/tile_cache.h"
#include "gui/web_publishing.h"
#include "net/web_server.h"
#include "tests/support/child_process.h"
#include "tests/support/headless_browser.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_plugins.h"

namespace selvane::gui {
namespace {

// Returns the first loaded plugin that carries a basemap table, or nullptr when none does; the
// test asserts on nullptr, so a basemap.so that fails to load stops the test before the server or
// browser start.
const core::LoadedPlugin* withBasemap(const core::PluginHost& host) {
  for (const auto& p : host.plugins())
    if (p.basemap) return &p;
  return nullptr;
}

// The status fields the map reads, from the plugins' targets as the window reports them.
net::RadioStatus statusOf(const core::PluginServices& services, const ::BasemapTable* basemap) {
  net::RadioStatus s;
  // Each target the services hold becomes one StatusTrack: id and label come from the core helpers
  // applied to the raw target, plugin from the host's source id, and the rest is copied field by
  // field.
  for (const core::HostTarget& t : services.targets()) {
    net::StatusTrack track;
    track.id = core::targetId(t.target);
    track.label = core::targetLabel(t.target);
    track.plugin = t.sourceId;
    track.latDeg = t.target.latDeg;
    track.lonDeg = t.target.lonDeg;
    track.altM = t.target.altM;
    track.courseDeg = t.target.courseDeg;
    track.speedMps = t.target.speedMps;
    track.ageMs = t.target.ageMs;
    track.kind = t.target.kind;
    track.flags = t.target.flags;
    s.tracks.push_back(track);
  }
  // active follows the pointer alone; attribution, zoom range and tile size are filled only when a
  // table exists and otherwise keep the RadioStatus defaults.
  s.basemap.active = basemap != nullptr;
  if (basemap) {
    s.basemap.attribution = basemap->attribution;
    s.basemap.minZoom = basemap->minZoom;
    s.basemap.maxZoom = basemap->maxZoom;
    s.basemap.tileSize = basemap->tileSize;
  }
  return s;
}

TEST(WebMapPlugins, ExampleTargetsOverExampleTiles) {
  testkit::ScopedTempDir folder;
  ASSERT_TRUE(testkit::copyTestPlugin("track_source.so", folder.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("basemap.so", folder.path()));
  core::PluginHost host;
  host.rescan(folder.path());
  const core::LoadedPlugin* basemapPlugin = withBasemap(host);
  ASSERT_NE(basemapPlugin, nullptr);

  core::PluginServices services;
  // Runs after rescan, so the services are rebuilt from the plugins just loaded out of the
  // temporary folder.
  services.rebuild(host);
  core::TileCache tiles;
  tiles.setProvider(basemapPlugin->basemap);

  std::mutex statusMutex;
  net::RadioStatus published;
  net::WebServer server;
  // The server calls this from its own threads; it copies published under statusMutex, the same
  // lock the frame loop holds while replacing it, so a reader never sees a half-assigned status.
  server.setStatusProvider([&] {
    std::lock_guard<std::mutex> lock(statusMutex);
    return published;
  });
  net::WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  std::string error;
  ASSERT_TRUE(server.start(config, error)) << error;

  // The browser runs beside this thread, which plays the window: plugin calls stay on it.
  std::atomic<bool> done{false};
  // Written only by the browser thread until the join below, and read only after it.
  std::vector<std::string> failures;
  std::thread browserThread([&] {
    auto check = [&](bool ok, const std::string& what) {
      if (!ok) failures.push_back(what);
    };
    testkit::HeadlessBrowser browser(1000, 700);
    std::string why;
    if (!browser.ready(why)) {
      failures.push_back(why);
      // Setting done ends the frame loop early, so a browser that cannot start does not hold the
      // test for the whole 90 s deadline.
      done = true;
      return;
    }
    check(browser.navigate("http://127.0.0.1:" + std::to_string(config.port) + "/?view=map"), "page loads");
    check(browser.evaluate("document.title") == "Orbalt - map", "map title");
    check(browser.waitUntil("document.querySelectorAll('#track-list .track').length > 0"), "targets listed");
    check(browser.waitUntil("map.hits.length > 0"), "targets drawn");
    // every tile of the last drawn frame, each first answered "pending"
    check(browser.waitUntil("(() => { const used = [...map.tiles.values()].filter(t => t.used === map.drawCounter - 1);"
                            " return used.length > 0 && used.every(t => t.state === 'ready'); })()", 45000),
          "tiles arrived");
    // A short page-side timer before the screenshot, after the tiles already reported ready.
    browser.evaluate("new Promise(r => setTimeout(r, 600))");
    const std::string shots = std::string(SELVANE_BINARY_DIR) + "/screenshots";
    std::filesystem::create_directories(shots);
    check(browser.screenshot(shots + "/browser-map-plugins.png"), "screenshot");
    // Console errors and other page problems the browser collected count as test failures, not
    // just the explicit checks.
    browser.drainEvents();
    for (const auto& p : browser.problems()) failures.push_back(p);
    done = true;
  });

  ::BasemapTable const* table = basemapPlugin->basemap;
  WebTilePump pump;
  // Built once and never changed; an attribution change between pumps empties the web tile cache,
  // so a constant state keeps tiles answered earlier.
  const BasemapState state{true, table->attribution, table->tileSize};
  // 90 s leaves room for the browser's own 45 s tile wait plus start-up and navigation.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(90);
  int answered = 0;
  // Each pass plays one window frame: poll the plugins, republish the status, answer the queued
  // tile requests, then sleep about 16 ms.
  while (!done && std::chrono::steady_clock::now() < deadline) {
    services.poll();
    {
      std::lock_guard<std::mutex> lock(statusMutex);
      published = statusOf(services, table);
    }
    // Sums the tiles handed to the server over all frames; the end of the test requires at least
    // one.
    answered += pumpWebTiles(
        pump, state, server,
        [&](std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t>& rgb) {
          // Passes on the tile cache's result; as the pump tests show, 1 means pixels ready, 0 not
          // yet, and -1 failed.
          return tiles.fetchTile(z, x, y, rgb);
        },
        [](std::vector<std::uint8_t> rgb, std::uint32_t size) {
          // Wraps the RGB bytes as a size by size image for the BMP encoder.
          core::DecodedImage image;
          image.width = image.height = size;
          image.format = 2;
          image.pixels = std::move(rgb);
          std::vector<std::uint8_t> bmp;
          std::string ignored;
          // An encoding failure returns an empty vector and its message is dropped.
          if (!core::encodeBmp(image, bmp, ignored)) bmp.clear();
          return bmp;
        });
    std::this_thread::sleep_for(std::chrono::milliseconds(16));
  }
  // Joined before the server stops and before failures is read, so the browser thread's writes are
  // complete and visible.
  browserThread.join();
  server.stop();
  // done still false means the deadline passed before the browser thread finished.
  EXPECT_TRUE(done);
  EXPECT_GT(answered, 0);
  for (const auto& f : failures) ADD_FAILURE() << f;
}

}  // namespace
}  // namespace selvane::gui
