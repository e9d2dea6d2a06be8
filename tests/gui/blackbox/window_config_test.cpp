// Configuration seen from outside: a test run with SELVANE_CONFIG_TEST loads the named file,
// applies it, reports the result and saves the live state at exit.
#include <gtest/gtest.h>

#include <complex>
#include <nlohmann/json.hpp>

#include <cctype>
#include <cstdint>

#include "run_window.h"
#include "tests/support/fm_composite.h"

namespace selvane::testing {
namespace {

using nlohmann::json;

// Every key config.json carries.
const char* const kAllKeys[] = {
    "schemaVersion", "sourceKind", "soapyAntenna", "soapyArgs", "iqFilePath", "centerHz", "mode",
    "bandwidthHz", "squelchDb", "volume", "dbMin", "dbMax", "splitRatio", "vfoOffsetHz",
    "sampleRateHz", "stereoEnabled", "deemphasisIndex", "nrEnabled", "nrStrength", "notchEnabled",
    "notchFreqHz", "notchQ", "autoNotch", "bandPlanOverlay", "mapWindowWidth", "mapWindowHeight",
    "mapWindowX", "mapWindowY", "pluginCatalogueUrl", "pluginBrowserOpen",
    "pluginLastUpdateCheck", "pluginTuneAllowed", "pluginsStopped", "pluginMuteOverride",
    "webEnabled", "webBindAddress", "webPort", "catEnabled", "catBindAll", "catPort",
    "webUsername", "webPasswordRecord", "updateCheckEnabled", "telemetryEnabled",
    "telemetryInstallId", "telemetryLaunches", "telemetryCrashes", "telemetryCleanExit",
    "telemetryPending"};

// Runs two frames with SELVANE_CONFIG_TEST naming path (optionally written first).
RunResult runWithConfig(const ScopedTempDir& home, const std::string& path, int frames = 2) {
  // A run limited by --frames ends on its own and saves its live state to `path` at exit.
  RunOptions opt;
  opt.args = {"--frames", std::to_string(frames)};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  return runSelvane(opt, home.path());
}

// Parses without throwing; a missing or unreadable file gives a discarded value, which the
// is_object checks reject.
json readJson(const std::string& path) {
  return json::parse(readFile(path), nullptr, false);
}

// The path sits in a subfolder that does not exist yet. Comparing the key count with kAllKeys
// shows the saved file has no keys beyond that list. The defaults show up as WFM at 100 MHz, the
// siggen source, a 300 kHz VFO offset and 2 MS/s.
TEST(WindowConfig, MissingFileAppliesDefaultsAndIsWrittenWithEveryKeyAtExit) {
  ScopedTempDir home;
  std::string path = home.file("orbalt/config.json");
  RunResult r = runWithConfig(home, path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("config applied: mode=WFM center=100000000\n"), std::string::npos) << r.out;
  ASSERT_TRUE(fileExists(path));
  json saved = readJson(path);
  ASSERT_TRUE(saved.is_object());
  for (const char* key : kAllKeys) EXPECT_TRUE(saved.contains(key)) << key;
  EXPECT_EQ(saved.size(), std::size(kAllKeys));
  EXPECT_EQ(saved["schemaVersion"], 1);
  EXPECT_EQ(saved["telemetryCleanExit"], true);  // the final save marks the clean exit
  EXPECT_EQ(saved["sourceKind"], "siggen");
  EXPECT_EQ(saved["vfoOffsetHz"], 300000.0);
  EXPECT_EQ(saved["sampleRateHz"], 2000000.0);
}

// The catalogue path from SELVANE_PLUGIN_TEST is saved as pluginCatalogueUrl, and the plugin
// browser is saved as open.
TEST(WindowConfig, TestCatalogueAddressBecomesPartOfTheSavedSettings) {
  ScopedTempDir home;
  std::string path = home.file("config.json");
  std::string catalogue = home.file("catalogue/index.json");
  RunOptions opt;
  opt.args = {"--frames", "2"};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  opt.env["SELVANE_PLUGIN_TEST"] = catalogue;
  RunResult r = runSelvane(opt, home.path());
  ASSERT_EQ(r.exitCode, 0) << r.err;
  json saved = readJson(path);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["pluginCatalogueUrl"], catalogue);
  EXPECT_EQ(saved["pluginBrowserOpen"], true);
}

// A two-channel 32-bit float IQ WAV file of silence.
void writeSilentIqWav(const std::string& path, uint32_t rate, uint32_t frames) {
  // `frames` value-initialised complex samples, so every sample is zero. gtest's ASSERT needs a
  // function that returns void, which this one does.
  std::string error;
  ASSERT_TRUE(selvane::testkit::writeIqWav(path, std::vector<std::complex<float>>(frames), rate, error)) << error;
}

// The file is written at 1 MS/s, so a saved sampleRateHz of 1e6 instead of the 2e6 default shows
// the rate came from the file.
TEST(WindowConfig, SavedIqFileIsPlayedAtItsOwnRateAndSavedAgain) {
  ScopedTempDir home;
  std::string path = home.file("config.json");
  std::string take = home.file("take.wav");
  writeSilentIqWav(take, 1000000, 8192);
  json input = {{"sourceKind", "file"}, {"iqFilePath", take}, {"centerHz", 433.92e6}};
  writeFile(path, input.dump(4) + "\n");
  RunResult r = runWithConfig(home, path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("config applied: mode=WFM center=433920000\n"), std::string::npos) << r.out;
  json saved = readJson(path);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["sourceKind"], "file");
  EXPECT_EQ(saved["iqFilePath"], take);
  EXPECT_EQ(saved["centerHz"], 433.92e6);
  EXPECT_EQ(saved["sampleRateHz"], 1e6);
}

// A million frames would take far longer than the 2 seconds before SIGTERM, so the run is ended by
// the signal. Exit code 0 and telemetryCleanExit true show that the signal path still runs the
// final save.
TEST(WindowConfig, TerminationEndsTheRunWithTheFinalSave) {
  ScopedTempDir home;
  std::string path = home.file("config.json");
  RunOptions opt;
  opt.args = {"--frames", "1000000"};
  opt.env["SELVANE_CONFIG_TEST"] = path;
  opt.env["SELVANE_DECODE_TEST"] = "1";
  opt.terminateAfterSeconds = 2;
  RunResult r = runSelvane(opt, home.path());
  EXPECT_EQ(r.exitCode, 0) << r.err;
  EXPECT_NE(r.out.find("selvane: rendered "), std::string::npos) << r.out;
  json saved = readJson(path);
  ASSERT_TRUE(saved.is_object());
  EXPECT_EQ(saved["telemetryCleanExit"], true);
}

// Covers three cases: text that is not JSON, valid JSON that is not an object, and an object with
// an unsupported schemaVersion. Each gets a fresh home, so the backup is always the first one,
// ".bak-1".
TEST(WindowConfig, UnreadableFileIsReportedAndItsBytesKept) {
  const std::string bad[] = {"{ this is not json", "[1, 2, 3]\n", "{\"schemaVersion\": 2}\n"};
  for (const std::string& text : bad) {
    ScopedTempDir home;
    std::string path = home.file("config.json");
    writeFile(path, text);
    RunResult r = runWithConfig(home, path);
    ASSERT_EQ(r.exitCode, 0) << r.err;
    EXPECT_NE(r.err.find("selvane: config: "), std::string::npos) << r.err;
    EXPECT_NE(r.out.find("config applied: defaults (config: "), std::string::npos) << r.out;
    // The final save writes the live settings and keeps the unreadable bytes in a copy beside them.
    EXPECT_EQ(readFile(path + ".bak-1"), text);
    EXPECT_NE(r.err.find(path + ".bak-1"), std::string::npos) << r.err;
    json saved = readJson(path);
    ASSERT_TRUE(saved.is_object());
    EXPECT_EQ(saved["mode"], "WFM");
  }
}

// What a saved record turns into after one load-apply-save cycle.
struct RoundTrip {
  const char* name;
  json input;        // keys written into config.json before the run
  json expected;     // keys expected in config.json after the run
  const char* line;  // expected "config applied" line, if checked
};

// The bandwidth cases fit a 200 kHz channel rate (0.9 × 200,000 = 180,000). The VFO cases fit a
// limit of half the 2 MHz span minus half the bandwidth: 1,000,000 − 90,000 = 910,000 with a
// bandwidth clamped to 180 kHz. Sources that cannot open fall back to siggen but keep the centre
// frequency.
const RoundTrip kRoundTrips[] = {
    {"known mode", {{"mode", "USB"}}, {{"mode", "USB"}}, "mode=USB center=100000000"},
    {"mode names are case-sensitive", {{"mode", "usb"}}, {{"mode", "WFM"}},
     "mode=WFM center=100000000"},
    {"bandwidth above 0.9 of the channel rate", {{"bandwidthHz", 1000000.0}},
     {{"bandwidthHz", 180000.0}}, nullptr},
    {"bandwidth below 3 kHz", {{"bandwidthHz", 500.0}}, {{"bandwidthHz", 3000.0}}, nullptr},
    {"bandwidth in range", {{"bandwidthHz", 12500.0}}, {{"bandwidthHz", 12500.0}}, nullptr},
    {"VFO offset beyond the band", {{"vfoOffsetHz", 5e6}}, {{"vfoOffsetHz", 925000.0}}, nullptr},
    {"negative VFO offset beyond the band with a clamped bandwidth",
     {{"vfoOffsetHz", -5e6}, {"bandwidthHz", 200000.0}},
     {{"vfoOffsetHz", -910000.0}, {"bandwidthHz", 180000.0}}, nullptr},
    {"VFO offset in range", {{"vfoOffsetHz", -250000.0}}, {{"vfoOffsetHz", -250000.0}}, nullptr},
    {"centre frequency", {{"centerHz", 145500000.0}}, {{"centerHz", 145500000.0}},
     "mode=WFM center=145500000"},
    {"file source that does not open",
     {{"sourceKind", "file"}, {"iqFilePath", "/nonexistent/take.wav"}, {"centerHz", 433e6}},
     {{"sourceKind", "siggen"}, {"centerHz", 433e6}}, "mode=WFM center=433000000"},
    {"device source without arguments", {{"sourceKind", "soapy"}, {"centerHz", 7.1e6}},
     {{"sourceKind", "siggen"}, {"centerHz", 7.1e6}}, "mode=WFM center=7100000"},
    {"settings of other parts are kept",
     {{"catEnabled", false}, {"catPort", 4600}, {"webPort", 9000}, {"webUsername", "op"},
      {"pluginsStopped", {"a.so", "b.so"}}},
     {{"catPort", 4600}, {"webPort", 9000}, {"webUsername", "op"},
      {"pluginsStopped", {"a.so", "b.so"}}},
     nullptr},
};

// Lets gtest print a parameter as its case name rather than as raw bytes when a case fails.
void PrintTo(const RoundTrip& c, std::ostream* os) { *os << c.name; }

class WindowConfigRoundTrip : public ::testing::TestWithParam<RoundTrip> {};

// A null `line` skips the stdout check; the checked line must end in a newline, so a longer centre
// value that merely starts with the same digits does not match.
TEST_P(WindowConfigRoundTrip, AppliedValuesComeBackInTheSavedFile) {
  const RoundTrip& c = GetParam();
  ScopedTempDir home;
  std::string path = home.file("config.json");
  writeFile(path, c.input.dump(4) + "\n");
  RunResult r = runWithConfig(home, path);
  ASSERT_EQ(r.exitCode, 0) << r.err;
  if (c.line) {
    EXPECT_NE(r.out.find(std::string("config applied: ") + c.line + "\n"), std::string::npos)
        << r.out;
  }
  json saved = readJson(path);
  ASSERT_TRUE(saved.is_object());
  for (const auto& [key, value] : c.expected.items()) EXPECT_EQ(saved[key], value) << key;
}

// gtest parameter names may contain only letters, digits and underscores, so every other character
// becomes '_'. For example, "known mode" becomes "known_mode" and "bandwidth above 0.9 of the
// channel rate" becomes "bandwidth_above_0_9_of_the_channel_rate". The names must stay unique,
// which the case names here are.
INSTANTIATE_TEST_SUITE_P(Cases, WindowConfigRoundTrip, ::testing::ValuesIn(kRoundTrips),
                         [](const ::testing::TestParamInfo<RoundTrip>& info) {
                           std::string name;
                           for (const char* p = info.param.name; *p; ++p)
                             name += std::isalnum(static_cast<unsigned char>(*p)) ? *p : '_';
                           return name;
                         });

}  // namespace
}  // namespace selvane::testing
