/*
 * Checks the plain records that the network code passes around. It covers the defaults a fresh
 * RadioStatus carries and shows that copying a RadioStatus duplicates every nested list rather
 * than sharing it. It also pins the emptiness rule of ControlRequest: acknowledgeNotice alone
 * counts as no change. Any other field that is present, even with a false, zero or empty value,
 * makes the request non-empty.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <string>
#include <vector>

#include "net/remote_records.h"

using selvane::net::ControlRequest;
using selvane::net::RadioStatus;

// These are the values a client sees before any status has been filled in. The status JSON test
// writes the same defaults out as text, so changing one here affects both tests.
TEST(RemoteRecords, DefaultStatusHasDocumentedDefaults) {
  const RadioStatus s;
  EXPECT_FALSE(s.running);
  EXPECT_FALSE(s.faulted);
  EXPECT_EQ(s.centerHz, 0.0);
  EXPECT_EQ(s.sampleRateHz, 0.0);
  EXPECT_EQ(s.mode, "");
  EXPECT_TRUE(s.stereoEnabled);
  EXPECT_EQ(s.signalDb, -200.0f);
  EXPECT_EQ(s.dbMin, -110.0f);
  EXPECT_EQ(s.dbMax, 0.0f);
  EXPECT_EQ(s.nrStrength, 0.5f);
  EXPECT_EQ(s.notchFreqHz, 1000.0);
  EXPECT_EQ(s.notchQ, 30.0);
  EXPECT_EQ(s.sourceKind, "siggen");
  EXPECT_EQ(s.deemphasisIndex, 0);
  EXPECT_FALSE(s.basemap.active);
  EXPECT_EQ(s.basemap.minZoom, 0u);
  EXPECT_EQ(s.basemap.maxZoom, 19u);
  EXPECT_EQ(s.basemap.tileSize, 256u);
  EXPECT_TRUE(s.devices.empty());
  EXPECT_TRUE(s.bookmarks.empty());
  EXPECT_TRUE(s.tracks.empty());
  EXPECT_TRUE(s.images.empty());
}

// Every kind of nested list gets one entry and the copy is taken. The original is then changed at
// three depths, including a preset inside a plugin, and the copy must keep the old values.
TEST(RemoteRecords, StatusCopyIsDeep) {
  RadioStatus s;
  s.devices.push_back({"RTL", "driver=rtlsdr"});
  s.gains.push_back({"LNA", 12.5});
  s.bookmarks.push_back({"Tower", 118.1e6, "AM", 10000.0});
  s.decoded.push_back({"acars", "line"});
  selvane::net::StatusTrack t;
  t.id = "abc";
  // NaN never compares equal to itself, so the copy is checked with std::isnan below rather than
  // EXPECT_EQ.
  t.altM = std::nan("");
  t.ageMs = 1234;
  t.infoState = 1;
  t.acCountry = "NL";
  s.tracks.push_back(t);
  selvane::net::StatusPlugin p;
  p.name = "Decoder";
  p.presets.push_back({"Preset", 1e6, 2e3, 2e6});
  s.plugins.push_back(p);
  s.catalogue.push_back({"id", "n", "1.0", "MIT", "sum", "notice", true, ""});
  s.images.push_back({"sstv", 320, 256, true, 7});
  s.basemap.attribution = "tiles";

  RadioStatus copy = s;
  s.devices[0].label = "changed";
  s.plugins[0].presets[0].label = "changed";
  s.tracks[0].acCountry = "changed";
  EXPECT_EQ(copy.devices[0].label, "RTL");
  EXPECT_EQ(copy.gains[0].db, 12.5);
  EXPECT_EQ(copy.bookmarks[0].freqHz, 118.1e6);
  EXPECT_EQ(copy.decoded[0].text, "line");
  EXPECT_TRUE(std::isnan(copy.tracks[0].altM));
  EXPECT_EQ(copy.tracks[0].ageMs, 1234u);
  EXPECT_EQ(copy.tracks[0].acCountry, "NL");
  EXPECT_EQ(copy.plugins[0].presets[0].label, "Preset");
  EXPECT_EQ(copy.catalogue[0].legalNotice, "notice");
  EXPECT_EQ(copy.images[0].revision, 7u);
  EXPECT_EQ(copy.basemap.attribution, "tiles");
}

// An empty request means there is nothing to apply. A request holding only acknowledgeNotice still
// counts as empty, matching the parser's refusal of {"acknowledgeNotice": true} with "no changes
// requested".
TEST(RemoteRecords, EveryFieldButTheNoticeMakesARequestNonEmpty) {
  EXPECT_TRUE(ControlRequest{}.isEmpty());
  ControlRequest noticeOnly;
  noticeOnly.acknowledgeNotice = true;
  EXPECT_TRUE(noticeOnly.isEmpty());

  using Set = std::function<void(ControlRequest&)>;
  const std::vector<Set> setters = {
      [](ControlRequest& r) { r.running = false; },
      [](ControlRequest& r) { r.centerHz = 0.0; },
      [](ControlRequest& r) { r.vfoOffsetHz = 0.0; },
      [](ControlRequest& r) { r.mode = 0; },
      [](ControlRequest& r) { r.bandwidthHz = 0.0; },
      [](ControlRequest& r) { r.squelchDb = 0.0; },
      [](ControlRequest& r) { r.volume = 0.0; },
      [](ControlRequest& r) { r.dbMin = 0.0; },
      [](ControlRequest& r) { r.dbMax = 0.0; },
      [](ControlRequest& r) { r.deemphasisIndex = 0; },
      [](ControlRequest& r) { r.nrEnabled = false; },
      [](ControlRequest& r) { r.nrStrength = 0.0; },
      [](ControlRequest& r) { r.notchEnabled = false; },
      [](ControlRequest& r) { r.notchFreqHz = 0.0; },
      [](ControlRequest& r) { r.notchQ = 0.0; },
      [](ControlRequest& r) { r.autoNotch = false; },
      [](ControlRequest& r) { r.stereoEnabled = false; },
      [](ControlRequest& r) { r.sourceKind = ""; },
      [](ControlRequest& r) { r.soapyArgs = ""; },
      [](ControlRequest& r) { r.antenna = ""; },
      [](ControlRequest& r) { r.sampleRateHz = 0.0; },
      [](ControlRequest& r) { r.gainName = ""; },
      [](ControlRequest& r) { r.gainDb = 0.0; },
      [](ControlRequest& r) { r.agc = false; },
      [](ControlRequest& r) { r.scanDevices = false; },
      [](ControlRequest& r) { r.recordIq = false; },
      [](ControlRequest& r) { r.recordAudio = false; },
      [](ControlRequest& r) { r.bookmarkAdd = ""; },
      [](ControlRequest& r) { r.bookmarkTune = 0; },
      [](ControlRequest& r) { r.bookmarkRemove = 0; },
      [](ControlRequest& r) { r.scannerActive = false; },
      [](ControlRequest& r) { r.scanStartHz = 0.0; },
      [](ControlRequest& r) { r.scanStopHz = 0.0; },
      [](ControlRequest& r) { r.scanStepHz = 0.0; },
      [](ControlRequest& r) { r.pluginFetch = false; },
      [](ControlRequest& r) { r.pluginInstall = ""; },
      [](ControlRequest& r) { r.pluginRemove = ""; },
      [](ControlRequest& r) { r.pluginTuneName = ""; },
      [](ControlRequest& r) { r.pluginTuneAllowed = false; },
      [](ControlRequest& r) { r.pluginPresetName = ""; },
      [](ControlRequest& r) { r.pluginPresetIndex = 0; },
  };
  // Pins the list length at 41, so removing a setter fails here instead of silently testing fewer
  // fields.
  ASSERT_EQ(setters.size(), 41u);
  for (std::size_t i = 0; i < setters.size(); ++i) {
    // Each setter runs on a fresh request that already carries the notice, so the outcome depends
    // on that one field alone.
    ControlRequest r;
    r.acknowledgeNotice = true;
    setters[i](r);  // a present false/zero/empty value still counts
    EXPECT_FALSE(r.isEmpty()) << "field #" << i;
    // Presence must survive copying, so the copy has to stay non-empty as well.
    ControlRequest copy = r;
    EXPECT_FALSE(copy.isEmpty()) << "copy of field #" << i;
  }
}
