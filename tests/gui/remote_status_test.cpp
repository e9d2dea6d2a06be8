/*
 * Tests the helpers that turn device, gain, decoder, scanner, preset, plugin and tracking state
 * into the lists a remote status report carries, and the published-status record that readers
 * poll. Each test builds its inputs directly and checks the length, order and fields of the
 * returned lists. These inputs are scanned devices, a decoder log, a preset callback, plugins
 * loaded from a temporary folder and host targets. The preset and track helpers take callbacks
 * that may decline an index or return no information, and the tests pin down how those gaps appear
 * in the output.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "gui/published_status.h"
#include "gui/remote_apply_rules.h"
#include "gui/remote_status.h"
#include "gui/scanner.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/test_plugins.h"

namespace selvane::gui {
namespace {

// The open device is put first only when the kind is "soapy", its args are non-empty and no
// scanned entry has the same args: "serial=9" gives three entries with it at index 0, while
// "serial=2" (already scanned), kind "siggen" or empty args leave just the two scanned ones.
TEST(RemoteStatusLists, OpenDeviceIsListedEvenWhenTheScanMissedIt) {
  const std::vector<source::SoapyDeviceInfo> scanned = {{"A", "serial=1"}, {"B", "serial=2"}};
  auto devices = statusDevices(scanned, "soapy", "serial=9", "Radio 9");
  ASSERT_EQ(devices.size(), 3u);
  EXPECT_EQ(devices[0].label, "Radio 9");
  EXPECT_EQ(devices[0].args, "serial=9");
  EXPECT_EQ(devices[2].args, "serial=2");
  EXPECT_EQ(statusDevices(scanned, "soapy", "serial=2", "B").size(), 2u);
  EXPECT_EQ(statusDevices(scanned, "siggen", "serial=9", "x").size(), 2u);
  EXPECT_EQ(statusDevices(scanned, "soapy", "", "x").size(), 2u);
}

TEST(RemoteStatusLists, GainsWithoutValuesReportZero) {
  // The entries follow the names, not the values: three names with two values give three gains,
  // and the name past the value list reports 0 dB.
  auto gains = statusGains({"LNA", "VGA", "MIX"}, {12.5f, 30.0f});
  ASSERT_EQ(gains.size(), 3u);
  EXPECT_EQ(gains[0].db, 12.5);
  EXPECT_EQ(gains[2].name, "MIX");
  EXPECT_EQ(gains[2].db, 0.0);
}

TEST(RemoteStatusLists, DecoderLogKeepsItsNewestSixtyLines) {
  std::deque<DecoderLogEntry> log;
  // Entries 0 to 74 go in oldest first, so the newest sixty are 15 to 74, still in
  // oldest-to-newest order; a log of ten is returned whole.
  for (int i = 0; i < 75; ++i) log.push_back({"p", std::to_string(i)});
  auto lines = statusDecodedLines(log);
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.front().text, "15");
  EXPECT_EQ(lines.back().text, "74");
  EXPECT_EQ(lines.back().plugin, "p");
  log.resize(10);
  EXPECT_EQ(statusDecodedLines(log).size(), 10u);
}

TEST(RemoteStatusLists, ScannerStatesAndFixedFields) {
  EXPECT_STREQ(scannerStatusName(Scanner::kIdle), "idle");
  EXPECT_STREQ(scannerStatusName(Scanner::kScanning), "scanning");
  EXPECT_STREQ(scannerStatusName(Scanner::kPaused), "paused");
  EXPECT_STREQ(scannerStatusName(Scanner::kHolding), "holding");
  // fixedFieldText reads at most the given length and stops at the first NUL, so a field filled to
  // its size still yields all four characters.
  const char full[4] = {'A', 'B', 'C', 'D'};  // no NUL inside the field
  EXPECT_EQ(fixedFieldText(full, 4), "ABCD");
  EXPECT_EQ(fixedFieldText("AB\0CD", 5), "AB");
}

TEST(RemoteStatusLists, PresetsAreLimitedAndCheckedAndNamed) {
  // Twenty presets: index 1 at 0 Hz, index 2 at 1e12 Hz, index 3 not given, index 4 unnamed.
  auto get = [](unsigned i, PresetFields& p) {
    if (i == 3) return false;
    p.frequencyHz = i == 1 ? 0.0 : i == 2 ? 1e12 : 100e6 + i;
    if (i != 4) std::snprintf(p.label, sizeof p.label, "P%u", i);
    if (i == 5) std::memset(p.label, 'x', sizeof p.label);  // a full field without a NUL
    return true;
  };
  // Only the first 16 indices are considered although 20 are offered. Index 1 (0 Hz), index 2
  // (1e12 Hz) and index 3 (callback returns false) are dropped, leaving 13. Index 4, with no label
  // written, takes the fallback name "ACARS", and index 5's 48-byte label without a NUL is read
  // whole.
  auto presets = statusPresets(20, get, "ACARS");
  ASSERT_EQ(presets.size(), 13u);  // 16 considered, three of them unusable
  EXPECT_EQ(presets[0].label, "P0");
  EXPECT_EQ(presets[1].label, "ACARS");
  EXPECT_EQ(presets[1].frequencyHz, 100e6 + 4);
  EXPECT_EQ(presets[2].label, std::string(48, 'x'));
  EXPECT_EQ(presets.back().frequencyHz, 100e6 + 15);
  EXPECT_TRUE(statusPresets(0, get, "x").empty());
}

TEST(RemoteStatusLists, PluginsCarryTheirGrantsAndPresets) {
  testkit::ScopedTempDir folder;
  ASSERT_TRUE(testkit::copyTestPlugin("iq_decoder.so", folder.path()));
  ASSERT_TRUE(testkit::copyTestPlugin("audio_decoder.so", folder.path()));
  // A file that is not a library still becomes a host entry, so the status list reports it as not
  // loaded with a non-empty error.
  testkit::writeFile(folder.file("broken.so"), "not a library");
  core::PluginHost host;
  host.rescan(folder.path());
  ASSERT_EQ(host.plugins().size(), 3u);

  // The second list names the stopped plugins and the third those allowed to tune, which is why
  // audio is stopped and iq has tuneAllowed set; the entries come back ordered by file name here.
  const auto plugins = statusPlugins(host.plugins(), {"audio_decoder.so"}, {"iq_decoder.so"});
  ASSERT_EQ(plugins.size(), 3u);
  const net::StatusPlugin& audio = plugins[0];
  EXPECT_EQ(audio.fileName, "audio_decoder.so");
  EXPECT_TRUE(audio.loaded);
  EXPECT_TRUE(audio.stopped);
  EXPECT_FALSE(audio.tuneAllowed);
  // Four presets: one unnamed (the plugin's name), one at 0 Hz (left out).
  ASSERT_EQ(audio.presets.size(), 3u);
  EXPECT_EQ(audio.presets[0].label, "Marine 16");
  EXPECT_EQ(audio.presets[1].label, audio.name);
  EXPECT_EQ(audio.presets[1].frequencyHz, 162.55e6);
  EXPECT_EQ(audio.presets[2].sampleRateHz, 2.4e6);
  const net::StatusPlugin& broken = plugins[1];
  EXPECT_EQ(broken.fileName, "broken.so");
  EXPECT_FALSE(broken.loaded);
  EXPECT_FALSE(broken.error.empty());
  const net::StatusPlugin& iq = plugins[2];
  EXPECT_TRUE(iq.canRequestTune);
  EXPECT_TRUE(iq.tuneAllowed);
  EXPECT_FALSE(iq.stopped);
  EXPECT_TRUE(iq.idleReason.empty());
  ASSERT_EQ(iq.presets.size(), 1u);
  EXPECT_EQ(iq.presets[0].label, "2 m calling");
  EXPECT_EQ(iq.presets[0].bandwidthHz, 20000.0);

  // The presets a remote request may apply.
  PluginPreset preset{};
  // The lookup is by plugin name and index into all of that plugin's presets, including the 0 Hz
  // one left out of the status list: index 2 is the 100 MHz preset, index 3 is the 0 Hz one and is
  // refused, and index 4 is past the count of four.
  const core::LoadedPlugin* found = findRemotePreset(host.plugins(), audio.name, 2, preset);
  ASSERT_NE(found, nullptr);
  EXPECT_EQ(core::pluginIdOf(*found), "audio_decoder.so");
  EXPECT_EQ(preset.frequencyHz, 100e6);
  EXPECT_EQ(preset.size, 96u);
  EXPECT_EQ(findRemotePreset(host.plugins(), audio.name, 3, preset), nullptr) << "0 Hz";
  EXPECT_EQ(findRemotePreset(host.plugins(), audio.name, 4, preset), nullptr) << "past the count";
  EXPECT_EQ(findRemotePreset(host.plugins(), "No such plugin", 0, preset), nullptr);
  host.unloadAll();
}

// Targets are kept by age with a limit per kind: kind 1 at 59999 ms stays and at 60000 ms goes,
// and kind 3 at 50 minutes stays and at 60 minutes goes, so four of the six remain in input order.
TEST(RemoteStatusLists, TracksAreFreshTargetsWithTheirDetails) {
  auto target = [](const char* id, std::uint32_t kind, std::uint64_t ageMs) {
    core::HostTarget h;
    h.target = Target{};
    std::strncpy(h.target.id, id, sizeof h.target.id);
    h.target.kind = kind;
    h.target.ageMs = ageMs;
    h.target.altM = std::nan("");
    h.source = "Tracks";
    h.sourceId = "tracks.so";
    return h;
  };
  std::vector<core::HostTarget> targets = {
      target("A1", 1, 59999), target("A2", 1, 60000), target("S1", 3, 50 * 60000),
      target("S2", 3, 60 * 60000), target("A3", 1, 0), target("A4", 1, 0)};
  // The label field is filled to its size without a terminator and must still come out as exactly
  // 40 characters.
  std::memset(targets[0].target.label, 'L', sizeof targets[0].target.label);  // no NUL
  core::TrackInfoEntry found;
  found.found = true;
  found.registration = "PH-ABC";
  found.type = "B738";
  found.typeDetail = "Boeing 737-800";
  found.operatorName = "Op";
  found.country = "NL";
  core::TrackInfoEntry unknown;
  // The callback's answer sets infoState: null (lookup pending) gives 0, an entry with found set
  // gives 1 with its details copied, and an entry with found unset gives 2 with empty detail
  // fields.
  auto tracks = statusTracks(targets, [&](const std::string& id, std::uint32_t) -> const core::TrackInfoEntry* {
    if (id == "A1") return &found;
    if (id == "A3") return &unknown;
    return nullptr;  // still pending
  });
  ASSERT_EQ(tracks.size(), 4u);
  EXPECT_EQ(tracks[0].id, "A1");
  EXPECT_EQ(tracks[0].label, std::string(40, 'L'));
  EXPECT_EQ(tracks[0].plugin, "tracks.so") << "the reporting plugin's id, not its name";
  EXPECT_TRUE(std::isnan(tracks[0].altM));
  EXPECT_EQ(tracks[0].infoState, 1u);
  EXPECT_EQ(tracks[0].reg, "PH-ABC");
  // acType takes the detailed type text, not the short type code.
  EXPECT_EQ(tracks[0].acType, "Boeing 737-800");
  EXPECT_EQ(tracks[0].acCountry, "NL");
  EXPECT_EQ(tracks[1].id, "S1");
  EXPECT_EQ(tracks[1].infoState, 0u);
  EXPECT_EQ(tracks[2].id, "A3");
  EXPECT_EQ(tracks[2].infoState, 2u);
  EXPECT_TRUE(tracks[2].reg.empty());
  EXPECT_EQ(tracks[3].infoState, 0u);
  EXPECT_TRUE(tracks[3].acType.empty());
}

// spectrumSince copies the stored row only when its row number differs from the one in the
// caller's snapshot, then records that number. Before any publish it returns false, and status()
// holds a default record whose source kind is "siggen".
TEST(PublishedStatusTest, SpectrumIsHandedOutOncePerRow) {
  PublishedStatus p;
  net::SpectrumSnapshot snap;
  EXPECT_FALSE(p.spectrumSince(snap)) << "nothing published yet";
  EXPECT_EQ(p.status().sourceKind, "siggen") << "the default record before any publication";

  net::RadioStatus s;
  s.centerHz = 100e6;
  p.publish(std::move(s), {-50.0f, -60.0f}, 7, 100e6, 2e6);
  EXPECT_EQ(p.status().centerHz, 100e6);
  EXPECT_EQ(p.generation(), 1u) << "every publish moves the generation on";
  ASSERT_TRUE(p.spectrumSince(snap));
  EXPECT_EQ(snap.seq, 7u);
  EXPECT_EQ(snap.bins, (std::vector<float>{-50.0f, -60.0f}));
  EXPECT_EQ(snap.spanHz, 2e6);
  EXPECT_FALSE(p.spectrumSince(snap)) << "the caller has seen row 7";
  snap.seq = 3;
  EXPECT_TRUE(p.spectrumSince(snap));
  EXPECT_EQ(snap.seq, 7u);

  // The same row number again does not copy the row; a new one does.
  p.publish(net::RadioStatus{}, {-1.0f}, 7, 1.0, 1.0);
  snap.seq = 0;
  ASSERT_TRUE(p.spectrumSince(snap));
  EXPECT_EQ(snap.bins.size(), 2u);
  p.publish(net::RadioStatus{}, {-1.0f}, 8, 1.0, 1.0);
  EXPECT_TRUE(p.spectrumSince(snap));
  EXPECT_EQ(snap.bins, std::vector<float>{-1.0f});
}

}  // namespace
}  // namespace selvane::gui
