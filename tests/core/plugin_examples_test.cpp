// The runner, the services and the caches with the example plugins loaded by the plugin host.
#include <gtest/gtest.h>

#include <algorithm>
#include <complex>
#include <filesystem>
#include <thread>
#include <vector>

#include "core/host_tuning.h"
#include "core/plugin_host.h"
#include "core/plugin_runner.h"
#include "core/plugin_services.h"
#include "core/tile_cache.h"
#include "core/track_info_cache.h"
#include "tests/support/scoped_temp_dir.h"

using namespace selvane::core;

namespace {

// The example plugin libraries are built into test_plugins under the build directory.
const std::string kPlugins = std::string(SELVANE_BINARY_DIR) + "/test_plugins";

// Returns the first loaded plugin with that display name, or nullptr when none has it.
const LoadedPlugin* byName(const PluginHost& host, const std::string& name) {
  for (const LoadedPlugin& p : host.plugins())
    if (p.name == name) return &p;
  return nullptr;
}

// True when any line came from `source` and its text starts with `start`; rfind at position 0 is a
// prefix test.
bool hasLine(const std::vector<PluginRunner::Line>& lines, const std::string& source, const std::string& start) {
  return std::any_of(lines.begin(), lines.end(), [&](const PluginRunner::Line& l) {
    return l.first == source && l.second.rfind(start, 0) == 0;
  });
}

}  // namespace

TEST(PluginExamples, DecodersServicesAndCachesWithTheRealLibraries) {
  PluginHost host;
  host.rescan(kPlugins);
  ASSERT_GE(host.loadedCount(), 5u);

  // Host API answers from the published tuning; a tune asked from inside a decoder is queued.
  HostTuning tuning;
  // Publishes a 100 MHz centre and a 2.048 MHz rate, which the IQ decoder's host-query line echoes
  // below.
  tuning.publish(100e6, 2.048e6, true);
  std::vector<double> tunedNow;
  // The hooks get the test thread's id and a callback that records tunes done at once. The
  // decoder's tune at 145.5 MHz is not recorded there (tunedNow stays empty) but waits in the
  // tuning queue.
  HostHooks hooks = makeHostHooks(tuning, std::this_thread::get_id(), [&](double hz) { tunedNow.push_back(hz); });
  PluginServices services;
  services.setHooks(hooks.centre, hooks.rate, hooks.tune, hooks.clock);
  services.rebuild(host);
  // Only the IQ decoder may tune, so the Track Source's tune request during poll is refused and
  // shows up in lastRefused.
  for (const LoadedPlugin& p : host.plugins())
    if (p.name == "Test IQ Decoder") services.setTuneAllowed(pluginId(p), true);

  PluginRunner runner;
  runner.start(host, 48000, 2.048e6, 100e6);
  for (const DecoderStatus& s : runner.statusSnapshot()) {
    // The track source and the basemap are left out of this check; every other example must reach
    // the decoding state.
    if (s.name.rfind("Test ", 0) == 0 && s.name != "Test Track Source" && s.name != "Test Basemap") {
      EXPECT_EQ(s.state, DecoderStatus::decoding) << s.message;
    }
  }

  std::vector<float> audio(4800, 0.25f);
  std::vector<std::complex<float>> iq(2048, {0.1f, 0.0f});
  // 1100 blocks of 2048 samples make 2,252,800 samples, just over one second at the 2.048 MHz rate
  // given to start.
  for (int i = 0; i < 1100; ++i) runner.feedIq(iq.data(), iq.size());
  runner.feedAudio(audio.data(), audio.size());
  runner.retuneAll(101e6);
  runner.feedIq(iq.data(), iq.size());
  const auto lines = runner.takeLines();
  EXPECT_TRUE(hasLine(lines, "Test IQ Decoder", "iq decoder ready at 2048000 Hz, centre 100000000 Hz"));
  EXPECT_TRUE(hasLine(lines, "Test IQ Decoder", "host centre 100000000 Hz, rate 2048000 Hz, clock set"));
  EXPECT_TRUE(hasLine(lines, "Test IQ Decoder", "tune request 145500000 Hz: 0"));
  EXPECT_TRUE(hasLine(lines, "Test IQ Decoder", "retuned to 101000000 Hz"));
  EXPECT_TRUE(hasLine(lines, "Test Audio Decoder", "format check %n%s %d"));  // text, not a format
  EXPECT_TRUE(tunedNow.empty());
  double queued = 0;
  ASSERT_TRUE(tuning.takeQueuedTune(queued));
  EXPECT_EQ(queued, 145.5e6);

  // Track source: off-map targets dropped, the path without points skipped; its tune request
  // from the poll is refused and remembered.
  services.poll();
  // The poll keeps four targets and one track with four points; the off-map targets and the track
  // without points are not kept.
  EXPECT_EQ(services.targets().size(), 4u);
  ASSERT_EQ(services.tracks().size(), 1u);
  EXPECT_EQ(services.tracks()[0].points.size(), 4u);
  ASSERT_EQ(services.panels().size(), 1u);
  EXPECT_EQ(services.panels()[0].title, "Test Targets");
  EXPECT_EQ(targetId(services.targets()[2].target), "ABCDEFGHIJKLMNOPQRSTUVWX");
  const LoadedPlugin* tracks = byName(host, "Test Track Source");
  ASSERT_NE(tracks, nullptr);
  EXPECT_EQ(services.lastRefused(), pluginId(*tracks));

  // Pictures.
  std::vector<DecodedImage> images;
  runner.pullImages(images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_GT(images[0].revision, 0u);

  // Basemap and details.
  const LoadedPlugin* basemap = byName(host, "Test Basemap");
  ASSERT_NE(basemap, nullptr);
  TileCache tiles;
  tiles.setProvider(basemap->basemap);
  std::vector<uint8_t> rgb;
  // A served tile returns 1 and fills 256 × 256 × 3 = 196,608 RGB bytes. The tile at zoom 18, x
  // 262143, y 0 returns -1.
  EXPECT_EQ(tiles.fetchTile(3, 1, 2, rgb), 1);
  EXPECT_EQ(rgb.size(), 256u * 256 * 3);
  EXPECT_EQ(tiles.fetchTile(18, (1u << 18) - 1, 0, rgb), -1);
  EXPECT_EQ(tiles.texture(3, 1, 2), 0u);  // no texture sink here: a cached failure
  TrackInfoCache info;
  info.setProvider(basemap->trackInfo);
  // The details lookup for 4CA2D1 must return an entry and leave exactly one log line naming the
  // registration.
  const TrackInfoEntry* e = info.lookup("4CA2D1", 1);
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->typeDetail, "Airbus A320-214");
  EXPECT_EQ(info.takeLines(), std::vector<std::string>{"details for 4CA2D1: EI-TST"});

  // Everything made from the libraries goes before they are unloaded.
  tiles.clear();
  info.closeProvider();
  runner.clear();
  services.clear();
  host.unloadAll();
}
