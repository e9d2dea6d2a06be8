#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "gui/published_status.h"
#include "gui/remote_status.h"
#include "gui/scanner.h"

namespace selvane::gui {
namespace {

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
  auto gains = statusGains({"LNA", "VGA", "MIX"}, {12.5f, 30.0f});
  ASSERT_EQ(gains.size(), 3u);
  EXPECT_EQ(gains[0].db, 12.5);
  EXPECT_EQ(gains[2].name, "MIX");
  EXPECT_EQ(gains[2].db, 0.0);
}

TEST(RemoteStatusLists, DecoderLogKeepsItsNewestSixtyLines) {
  std::vector<net::StatusDecodedLine> log;
  for (int i = 0; i < 75; ++i) log.push_back({"p", std::to_string(i)});
  auto lines = newestDecodedLines(log);
  ASSERT_EQ(lines.size(), 60u);
  EXPECT_EQ(lines.front().text, "15");
  EXPECT_EQ(lines.back().text, "74");
  log.resize(10);
  EXPECT_EQ(newestDecodedLines(log).size(), 10u);
}

TEST(RemoteStatusLists, ScannerStatesAndFixedFields) {
  EXPECT_STREQ(scannerStatusName(Scanner::kIdle), "idle");
  EXPECT_STREQ(scannerStatusName(Scanner::kScanning), "scanning");
  EXPECT_STREQ(scannerStatusName(Scanner::kPaused), "paused");
  EXPECT_STREQ(scannerStatusName(Scanner::kHolding), "holding");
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
  auto presets = statusPresets(20, get, "ACARS");
  ASSERT_EQ(presets.size(), 13u);  // 16 considered, three of them unusable
  EXPECT_EQ(presets[0].label, "P0");
  EXPECT_EQ(presets[1].label, "ACARS");
  EXPECT_EQ(presets[1].frequencyHz, 100e6 + 4);
  EXPECT_EQ(presets[2].label, std::string(48, 'x'));
  EXPECT_EQ(presets.back().frequencyHz, 100e6 + 15);
  EXPECT_TRUE(statusPresets(0, get, "x").empty());
}

TEST(PublishedStatusTest, SpectrumIsHandedOutOncePerRow) {
  PublishedStatus p;
  net::SpectrumSnapshot snap;
  EXPECT_FALSE(p.spectrumSince(snap)) << "nothing published yet";
  EXPECT_EQ(p.status().sourceKind, "siggen") << "the default record before any publication";

  net::RadioStatus s;
  s.centerHz = 100e6;
  p.publish(std::move(s), {-50.0f, -60.0f}, 7, 100e6, 2e6);
  EXPECT_EQ(p.status().centerHz, 100e6);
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
