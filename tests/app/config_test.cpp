/*
 * Tests loading, repairing, saving and comparing the application Config record. loadConfig fills a
 * Config from a JSON file, returns defaults on any failure, and clamps or resets out-of-range
 * members; saveConfig writes sorted keys through a temporary file named after the process id,
 * creates missing folders, copies a file that failed to load to a numbered .bak file once, makes
 * the file owner-only, and removes temporaries left by ended processes. configsEqual,
 * sanitizeIdList, isValidInstallId and the dB range helpers are checked on their own. Golden text
 * comes from a data file under SELVANE_SOURCE_DIR with the default catalogue address put in.
 */
#include "app/config.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <limits>
#include <nlohmann/json.hpp>

#include "app/bookmarks.h"
#include "platform/folders.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::app {
namespace {

using selvane::testkit::permissionBits;
using selvane::testkit::readFile;
using selvane::testkit::ScopedTempDir;
using selvane::testkit::writeFile;

// Equal in every member, including the four the autosave test ignores.
void expectSameRecord(const Config& a, const Config& b) {
  // configsEqual skips schemaVersion, updateCheckEnabled, telemetryCleanExit and telemetryPending,
  // so those are compared one by one after it.
  EXPECT_TRUE(configsEqual(a, b));
  EXPECT_EQ(a.schemaVersion, b.schemaVersion);
  EXPECT_EQ(a.updateCheckEnabled, b.updateCheckEnabled);
  EXPECT_EQ(a.telemetryCleanExit, b.telemetryCleanExit);
  EXPECT_EQ(a.telemetryPending, b.telemetryPending);
}

// The golden file holds a quoted placeholder where the catalogue address goes; dump() yields that
// address as a JSON string with quotes and escapes, so the result matches what saveConfig writes.
std::string goldenDefaultText() {
  std::string text = readFile(std::string(SELVANE_SOURCE_DIR) + "/tests/app/data/config_default.json");
  const std::string placeholder = "\"@CATALOGUE_URL@\"";
  size_t at = text.find(placeholder);
  // A data file without the placeholder is used unchanged.
  if (at != std::string::npos) {
    text.replace(at, placeholder.size(), nlohmann::json(defaultCatalogueUrl()).dump());
  }
  return text;
}

// ---------------------------------------------------------------------------------------------
// Files that cannot be loaded

struct MalformedCase {
  const char* label;
  const char* content;  // nullptr: the path is a folder
  const char* message;  // with %s standing for the path
};

// Replaces only the first %s; each message pattern here holds exactly one.
std::string withPath(const char* pattern, const std::string& path) {
  std::string text = pattern;
  size_t at = text.find("%s");
  text.replace(at, 2, path);
  return text;
}

class ConfigMalformed : public ::testing::TestWithParam<MalformedCase> {};

TEST_P(ConfigMalformed, FailsWithDefaultsAndKeepsOriginalBytesOnSave) {
  const MalformedCase& c = GetParam();
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  if (c.content) {
    writeFile(path, c.content);
  } else {
    ASSERT_TRUE(std::filesystem::create_directory(path));
    // The file inside lets the test confirm later that a failed save neither removed nor replaced
    // the folder.
    writeFile(path + "/inside", "keep");
  }

  Config out;
  // Non-default values and stale error text show that a failed load resets the record to defaults
  // and overwrites the error.
  out.volume = 0.9f;
  out.pluginsStopped = {"x.so"};
  std::string error = "stale";
  EXPECT_FALSE(loadConfig(path, out, error));
  EXPECT_EQ(error, withPath(c.message, path));
  expectSameRecord(out, Config());

  Config changed;
  changed.volume = 0.25f;
  if (!c.content) {
    // A folder is never replaced: the save fails and leaves it as it was.
    EXPECT_FALSE(saveConfig(path, changed, error));
    EXPECT_EQ(error, "config: atomic replace of \"" + path + "\" failed: Is a directory");
    EXPECT_EQ(readFile(path + "/inside"), "keep");
    EXPECT_EQ(dir.names(), (std::set<std::string>{"config.json"}));
    return;
  }

  ::testing::internal::CaptureStderr();
  // The save succeeds over the unreadable file: the original bytes go to config.json.bak-1 first,
  // and stderr names both the file and the copy.
  ASSERT_TRUE(saveConfig(path, changed, error)) << error;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(path + ".bak-1"), c.content);
  EXPECT_THAT(said, ::testing::HasSubstr("selvane: config: \"" + path + "\""));
  EXPECT_THAT(said, ::testing::HasSubstr(path + ".bak-1"));

  Config back;
  ASSERT_TRUE(loadConfig(path, back, error)) << error;
  EXPECT_EQ(back.volume, 0.25f);

  // The copy is made once: later saves neither copy again nor say anything.
  ::testing::internal::CaptureStderr();
  changed.volume = 0.75f;
  ASSERT_TRUE(saveConfig(path, changed, error)) << error;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  // The directory holds just the file and its single copy, so neither a second copy nor a
  // temporary file was made.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"config.json", "config.json.bak-1"}));
}

// schemaVersion must be the integer 1, so 2, 1.0, "1" and -1 all get the same message; a comment
// or invalid UTF-8 makes the text invalid JSON.
INSTANTIATE_TEST_SUITE_P(
    Files, ConfigMalformed,
    ::testing::Values(
        MalformedCase{"folder", nullptr, "config: \"%s\" is a directory, not a file"},
        MalformedCase{"truncated", "{\"volume\": 0.3, ", "config: \"%s\" is not valid JSON"},
        MalformedCase{"comment", "{\"volume\": 0.3 // loud\n}", "config: \"%s\" is not valid JSON"},
        MalformedCase{"bad_utf8", "{\"mode\": \"W\xff\"}", "config: \"%s\" is not valid JSON"},
        MalformedCase{"array_root", "[1, 2]", "config: root of \"%s\" is not a JSON object"},
        MalformedCase{"schema_2", "{\"schemaVersion\": 2, \"volume\": 0.1}",
                      "config: \"%s\" has an unsupported schemaVersion (expected 1)"},
        MalformedCase{"schema_float", "{\"schemaVersion\": 1.0, \"volume\": 0.1}",
                      "config: \"%s\" has an unsupported schemaVersion (expected 1)"},
        MalformedCase{"schema_string", "{\"schemaVersion\": \"1\"}",
                      "config: \"%s\" has an unsupported schemaVersion (expected 1)"},
        MalformedCase{"schema_negative", "{\"schemaVersion\": -1}",
                      "config: \"%s\" has an unsupported schemaVersion (expected 1)"}),
    [](const ::testing::TestParamInfo<MalformedCase>& info) { return info.param.label; });

// With config.json.bak-1 already present, the copy of the failed file goes to the next number,
// .bak-2, and the earlier copy keeps its bytes.
TEST(ConfigLoad, KeptCopyNeverOverwritesAnEarlierOne) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  writeFile(path + ".bak-1", "first copy");
  writeFile(path, "{\"schemaVersion\": 7}");
  Config out;
  std::string error;
  EXPECT_FALSE(loadConfig(path, out, error));
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;
  ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(readFile(path + ".bak-1"), "first copy");
  EXPECT_EQ(readFile(path + ".bak-2"), "{\"schemaVersion\": 7}");
}

// The copy is taken at save time from the file on disk; if it vanished after the failed load, the
// save is silent and makes no .bak file.
TEST(ConfigLoad, FileRemovedAfterFailedLoadNeedsNoCopy) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  writeFile(path, "not json");
  Config out;
  std::string error;
  EXPECT_FALSE(loadConfig(path, out, error));
  std::filesystem::remove(path);
  ::testing::internal::CaptureStderr();
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"config.json"}));
}

// A FIFO opened for reading waits for a writer, so the test would hang if loadConfig treated it as
// a plain file; it must fail with the open error.
TEST(ConfigLoad, SpecialFileIsRefusedWithoutBlocking) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  ASSERT_EQ(::mkfifo(path.c_str(), 0600), 0);
  Config out;
  std::string error;
  EXPECT_FALSE(loadConfig(path, out, error));
  EXPECT_EQ(error, "config: cannot open \"" + path + "\" for reading");
  expectSameRecord(out, Config());
}

TEST(ConfigLoad, DeeplyNestedDocumentIsRefusedWithoutCrashing) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  // 200000 nested arrays make a document far deeper than any real config; the first text has an
  // array at the root, so it fails with the root message and no crash.
  const size_t depth = 200000;
  writeFile(path, std::string(depth, '[') + std::string(depth, ']'));
  Config out;
  std::string error;
  EXPECT_FALSE(loadConfig(path, out, error));
  EXPECT_EQ(error, "config: root of \"" + path + "\" is not a JSON object");
  // The same nesting as the value of volume is only a wrong type: the file loads and volume keeps
  // its default 0.5.
  writeFile(path, "{\"volume\": " + std::string(depth, '[') + std::string(depth, ']') + "}");
  EXPECT_TRUE(loadConfig(path, out, error)) << error;
  EXPECT_EQ(out.volume, 0.5f);
}

TEST(ConfigLoad, MissingFileGivesDefaults) {
  ScopedTempDir dir;
  // The second path has missing parent folders; loading must not create them, as the final
  // directory check shows.
  for (const std::string& path : {dir.file("config.json"), dir.file("no/such/folder/config.json")}) {
    Config out;
    out.webPort = 9000;
    std::string error = "stale";
    EXPECT_TRUE(loadConfig(path, out, error));
    EXPECT_EQ(error, "");
    expectSameRecord(out, Config());
  }
  EXPECT_TRUE(dir.names().empty());
}

TEST(ConfigLoad, EmptyObjectAndSchemaOneLoad) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  for (const char* text : {"{}", "{\"schemaVersion\": 1}", "{\"schemaVersion\": 1, \"extra\": [1]}"}) {
    writeFile(path, text);
    Config out;
    std::string error;
    EXPECT_TRUE(loadConfig(path, out, error)) << text;
    expectSameRecord(out, Config());
  }
}

// ---------------------------------------------------------------------------------------------
// Typed readers and repair rules

struct RepairCase {
  const char* label;
  std::string members;  // body of the root object
  // Runs against the loaded Config; each lambda checks only the members its case sets.
  std::function<void(const Config&)> check;
};

std::vector<RepairCase> repairCases() {
  std::string manyIds;
  // Builds "p0.so","p1.so",...,"p299.so": 300 distinct ids, more than the cap of 256.
  for (int i = 0; i < 300; ++i) manyIds += (i ? ",\"p" : "\"p") + std::to_string(i) + ".so\"";
  // 32 upper-case letters: the right length but not lower-case hex, so the id is refused.
  const std::string upperId(32, 'A');
  // 32 lower-case hex digits, the only form isValidInstallId accepts.
  const std::string goodId = "0123456789abcdef0123456789abcdef";
  // Each case is the body of one root object. Out-of-range numbers are clamped to the nearest
  // limit, while wrong types and floats where an integer is needed fall back to the default:
  // volume 3 becomes 1.0, volume "loud" becomes 0.5, deemphasisIndex 1.0 becomes 0.
  return {
      {"volume_above", "\"volume\": 3", [](const Config& c) { EXPECT_EQ(c.volume, 1.0f); }},
      {"volume_below", "\"volume\": -0.5", [](const Config& c) { EXPECT_EQ(c.volume, 0.0f); }},
      {"volume_string", "\"volume\": \"loud\"", [](const Config& c) { EXPECT_EQ(c.volume, 0.5f); }},
      {"volume_integer", "\"volume\": 1", [](const Config& c) { EXPECT_EQ(c.volume, 1.0f); }},
      {"volume_inside", "\"volume\": 0.25", [](const Config& c) { EXPECT_EQ(c.volume, 0.25f); }},
      {"nr_above", "\"nrStrength\": 2", [](const Config& c) { EXPECT_EQ(c.nrStrength, 1.0f); }},
      {"nr_below", "\"nrStrength\": -1", [](const Config& c) { EXPECT_EQ(c.nrStrength, 0.0f); }},
      {"split_below", "\"splitRatio\": 0.05", [](const Config& c) { EXPECT_EQ(c.splitRatio, 0.1f); }},
      {"split_above", "\"splitRatio\": 0.95", [](const Config& c) { EXPECT_EQ(c.splitRatio, 0.9f); }},
      {"deemph_below", "\"deemphasisIndex\": -1",
       [](const Config& c) { EXPECT_EQ(c.deemphasisIndex, 0); }},
      {"deemph_above", "\"deemphasisIndex\": 5",
       [](const Config& c) { EXPECT_EQ(c.deemphasisIndex, 2); }},
      {"deemph_float_refused", "\"deemphasisIndex\": 1.0",
       [](const Config& c) { EXPECT_EQ(c.deemphasisIndex, 0); }},
      {"deemph_kept", "\"deemphasisIndex\": 1",
       [](const Config& c) { EXPECT_EQ(c.deemphasisIndex, 1); }},
      {"notch_freq_below", "\"notchFreqHz\": 5", [](const Config& c) { EXPECT_EQ(c.notchFreqHz, 10.0); }},
      {"notch_freq_above", "\"notchFreqHz\": 30000",
       [](const Config& c) { EXPECT_EQ(c.notchFreqHz, 20000.0); }},
      {"notch_q_zero", "\"notchQ\": 0", [](const Config& c) { EXPECT_EQ(c.notchQ, 0.1); }},
      {"notch_q_above", "\"notchQ\": 5000", [](const Config& c) { EXPECT_EQ(c.notchQ, 1000.0); }},
      {"db_too_close", "\"dbMin\": -50, \"dbMax\": -45",
       [](const Config& c) {
         // -50 and -45 are only 5 dB apart, so both ends return to -110 and 0 rather than one end
         // being moved.
         EXPECT_EQ(c.dbMin, -110.0f);
         EXPECT_EQ(c.dbMax, 0.0f);
       }},
      {"db_exactly_ten", "\"dbMin\": -60, \"dbMax\": -50",
       [](const Config& c) {
         // Exactly 10 dB apart is still refused; -50 to -39, 11 dB apart, is kept.
         EXPECT_EQ(c.dbMin, -110.0f);
         EXPECT_EQ(c.dbMax, 0.0f);
       }},
      {"db_kept", "\"dbMin\": -50, \"dbMax\": -39",
       [](const Config& c) {
         EXPECT_EQ(c.dbMin, -50.0f);
         EXPECT_EQ(c.dbMax, -39.0f);
       }},
      {"db_lone_min_bad", "\"dbMin\": -5",
       [](const Config& c) {
         // With only dbMin given, dbMax stays 0, so -5 leaves a 5 dB range and both are reset.
         EXPECT_EQ(c.dbMin, -110.0f);
         EXPECT_EQ(c.dbMax, 0.0f);
       }},
      {"source_capital", "\"sourceKind\": \"Soapy\"",
       [](const Config& c) { EXPECT_EQ(c.sourceKind, "siggen"); }},
      {"source_file", "\"sourceKind\": \"file\"", [](const Config& c) { EXPECT_EQ(c.sourceKind, "file"); }},
      {"map_far_left",
       "\"mapWindowWidth\": 800, \"mapWindowHeight\": 600, \"mapWindowX\": -20000, \"mapWindowY\": 0",
       [](const Config& c) {
         // X at -20000 puts the window far off screen, so all four geometry members go to 0
         // together, not only X.
         EXPECT_EQ(c.mapWindowWidth, 0);
         EXPECT_EQ(c.mapWindowHeight, 0);
         EXPECT_EQ(c.mapWindowX, 0);
         EXPECT_EQ(c.mapWindowY, 0);
       }},
      {"map_too_narrow",
       "\"mapWindowWidth\": 319, \"mapWindowHeight\": 600, \"mapWindowX\": 10, \"mapWindowY\": 10",
       [](const Config& c) {
         // A width of 319 is refused, and width and position are reset together.
         EXPECT_EQ(c.mapWindowWidth, 0);
         EXPECT_EQ(c.mapWindowX, 0);
       }},
      {"map_kept",
       "\"mapWindowWidth\": 800, \"mapWindowHeight\": 600, \"mapWindowX\": 100, \"mapWindowY\": 100",
       [](const Config& c) {
         EXPECT_EQ(c.mapWindowWidth, 800);
         EXPECT_EQ(c.mapWindowHeight, 600);
         EXPECT_EQ(c.mapWindowX, 100);
         EXPECT_EQ(c.mapWindowY, 100);
       }},
      {"catalogue_empty", "\"pluginCatalogueUrl\": \"\"",
       [](const Config& c) { EXPECT_EQ(c.pluginCatalogueUrl, defaultCatalogueUrl()); }},
      {"catalogue_kept", "\"pluginCatalogueUrl\": \"/srv/index.json\"",
       [](const Config& c) { EXPECT_EQ(c.pluginCatalogueUrl, "/srv/index.json"); }},
      {"update_check_negative", "\"pluginLastUpdateCheck\": -5",
       [](const Config& c) { EXPECT_EQ(c.pluginLastUpdateCheck, 0); }},
      {"update_check_large", "\"pluginLastUpdateCheck\": 17000000000",
       [](const Config& c) { EXPECT_EQ(c.pluginLastUpdateCheck, 17000000000LL); }},
      {"cat_port_low", "\"catPort\": 80", [](const Config& c) { EXPECT_EQ(c.catPort, 4532); }},
      {"cat_port_high", "\"catPort\": 70000", [](const Config& c) { EXPECT_EQ(c.catPort, 4532); }},
      {"web_port_low", "\"webPort\": 80", [](const Config& c) { EXPECT_EQ(c.webPort, 8073); }},
      {"web_port_float", "\"webPort\": 8080.0", [](const Config& c) { EXPECT_EQ(c.webPort, 8073); }},
      {"web_port_kept", "\"webPort\": 8080", [](const Config& c) { EXPECT_EQ(c.webPort, 8080); }},
      // 2^32 + 8074 must not wrap round into a valid port.
      {"web_port_wraps", "\"webPort\": 4294975370", [](const Config& c) { EXPECT_EQ(c.webPort, 8073); }},
      {"map_huge_width",
       "\"mapWindowWidth\": 4294968096, \"mapWindowHeight\": 600, \"mapWindowX\": 0, \"mapWindowY\": 0",
       [](const Config& c) { EXPECT_EQ(c.mapWindowWidth, 0); }},
      {"bind_empty", "\"webBindAddress\": \"\"",
       [](const Config& c) { EXPECT_EQ(c.webBindAddress, "127.0.0.1"); }},
      {"user_empty", "\"webUsername\": \"\"", [](const Config& c) { EXPECT_EQ(c.webUsername, "admin"); }},
      {"ids_cleaned", "\"pluginsStopped\": [\"a\", \"\", \"a\", 7, \"b\"]",
       [](const Config& c) { EXPECT_EQ(c.pluginsStopped, (std::vector<std::string>{"a", "b"})); }},
      {"ids_capped", "\"pluginTuneAllowed\": [" + manyIds + "]",
       [](const Config& c) {
         // Only the first 256 distinct ids are kept, in file order: p0.so to p255.so.
         ASSERT_EQ(c.pluginTuneAllowed.size(), 256u);
         EXPECT_EQ(c.pluginTuneAllowed.front(), "p0.so");
         EXPECT_EQ(c.pluginTuneAllowed.back(), "p255.so");
       }},
      {"ids_case_distinct", "\"pluginMuteOverride\": [\"A.so\", \"a.so\"]",
       [](const Config& c) { EXPECT_EQ(c.pluginMuteOverride.size(), 2u); }},
      {"ids_not_array", "\"pluginsStopped\": \"a.so\"",
       [](const Config& c) { EXPECT_TRUE(c.pluginsStopped.empty()); }},
      {"install_id_upper",
       "\"telemetryInstallId\": \"" + upperId + "\", \"telemetryPending\": \"{}\"",
       [](const Config& c) {
         // A refused install id also clears telemetryEnabled and the pending report.
         EXPECT_EQ(c.telemetryInstallId, "");
         EXPECT_FALSE(c.telemetryEnabled);
         EXPECT_EQ(c.telemetryPending, "");
       }},
      {"install_id_short", "\"telemetryInstallId\": \"abc\"",
       [](const Config& c) {
         EXPECT_EQ(c.telemetryInstallId, "");
         EXPECT_FALSE(c.telemetryEnabled);
       }},
      {"install_id_kept", "\"telemetryInstallId\": \"" + goodId + "\", \"telemetryPending\": \"{}\"",
       [goodId](const Config& c) {
         // A valid id leaves telemetryEnabled at its default true and keeps the pending report.
         EXPECT_EQ(c.telemetryInstallId, goodId);
         EXPECT_TRUE(c.telemetryEnabled);
         EXPECT_EQ(c.telemetryPending, "{}");
       }},
      {"pending_too_long", "\"telemetryPending\": \"" + std::string(8193, 'x') + "\"",
       [](const Config& c) { EXPECT_EQ(c.telemetryPending, ""); }},
      {"pending_at_limit", "\"telemetryPending\": \"" + std::string(8192, 'x') + "\"",
       [](const Config& c) { EXPECT_EQ(c.telemetryPending.size(), 8192u); }},
      {"launches_negative", "\"telemetryLaunches\": -1",
       [](const Config& c) { EXPECT_EQ(c.telemetryLaunches, 0u); }},
      {"launches_kept", "\"telemetryLaunches\": 18446744073709551615",
       [](const Config& c) { EXPECT_EQ(c.telemetryLaunches, 18446744073709551615ULL); }},
      {"bool_from_number", "\"stereoEnabled\": 0", [](const Config& c) { EXPECT_TRUE(c.stereoEnabled); }},
      {"bool_kept", "\"stereoEnabled\": false", [](const Config& c) { EXPECT_FALSE(c.stereoEnabled); }},
      // Beyond float's range: repaired at load instead of being saved as null.
      {"float_beyond_range",
       "\"squelchDb\": -1e300, \"volume\": 1e300, \"splitRatio\": -1e300, \"nrStrength\": 1e39",
       [](const Config& c) {
         // -1e300 and 1e300 do not fit a float: squelchDb takes -120 while the clamped members go
         // to their nearest limit, and 1e39, above the float maximum, turns nrStrength into 1.0.
         EXPECT_EQ(c.squelchDb, -120.0f);
         EXPECT_EQ(c.volume, 1.0f);
         EXPECT_EQ(c.splitRatio, 0.1f);
         EXPECT_EQ(c.nrStrength, 1.0f);
       }},
      {"db_min_beyond_range", "\"dbMin\": -1e300, \"dbMax\": -20",
       [](const Config& c) {
         // A dbMin beyond float range resets both ends, as a dbMax of 1e39 does in the next case.
         EXPECT_EQ(c.dbMin, -110.0f);
         EXPECT_EQ(c.dbMax, 0.0f);
       }},
      {"db_max_beyond_range", "\"dbMin\": -50, \"dbMax\": 1e39",
       [](const Config& c) {
         EXPECT_EQ(c.dbMin, -110.0f);
         EXPECT_EQ(c.dbMax, 0.0f);
       }},
      {"squelch_kept", "\"squelchDb\": -1e3", [](const Config& c) { EXPECT_EQ(c.squelchDb, -1000.0f); }},
      {"unchecked_values_kept",
       "\"mode\": \"usb\", \"centerHz\": -5, \"bandwidthHz\": 0, \"sampleRateHz\": 1, "
       "\"vfoOffsetHz\": 1e12, \"soapyArgs\": \"driver=x\", \"webPasswordRecord\": \"rec\"",
       [](const Config& c) {
         // The test expects these values back as written: a negative centre, zero bandwidth, a 1
         // Hz sample rate, a 1e12 offset and the strings.
         EXPECT_EQ(c.mode, "usb");
         EXPECT_EQ(c.centerHz, -5.0);
         EXPECT_EQ(c.bandwidthHz, 0.0);
         EXPECT_EQ(c.sampleRateHz, 1.0);
         EXPECT_EQ(c.vfoOffsetHz, 1e12);
         EXPECT_EQ(c.soapyArgs, "driver=x");
         EXPECT_EQ(c.webPasswordRecord, "rec");
       }},
      {"schema_unsigned_one", "\"schemaVersion\": 1, \"catEnabled\": true",
       [](const Config& c) { EXPECT_TRUE(c.catEnabled); }},
  };
}

// One file is rewritten per case and loaded into a fresh Config; SCOPED_TRACE adds the label to
// any failure.
TEST(ConfigRepair, EachRuleRepairsItsValue) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  for (const RepairCase& rc : repairCases()) {
    SCOPED_TRACE(rc.label);
    writeFile(path, "{" + rc.members + "}");
    Config out;
    std::string error;
    ASSERT_TRUE(loadConfig(path, out, error)) << error;
    rc.check(out);
  }
}

// ---------------------------------------------------------------------------------------------
// Writing

TEST(ConfigSave, DefaultRecordMatchesGoldenFile) {
  ScopedTempDir dir;
  const std::string path = dir.file("new/folder/config.json");
  std::string error = "stale";
  // The folders new and folder do not exist yet; saveConfig creates them.
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;
  EXPECT_EQ(error, "");
  EXPECT_EQ(readFile(path), goldenDefaultText());
  EXPECT_EQ(std::filesystem::path(path).parent_path().filename(), "folder");
  std::set<std::string> names;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("new/folder"))) {
    names.insert(e.path().filename().string());
  }
  // Only config.json remains in the folder, so no temporary file is left next to it.
  EXPECT_EQ(names, (std::set<std::string>{"config.json"}));
}

TEST(ConfigSave, FileIsPrivateEvenWhenItWasNot) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  writeFile(path, "{}");
  // The existing file is made world-readable first; saving must still end with mode 0600, owner
  // read and write only.
  ASSERT_EQ(::chmod(path.c_str(), 0644), 0);
  std::string error;
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;
  EXPECT_EQ(permissionBits(path), 0600u);
}

TEST(ConfigSave, RoundTripKeepsEveryMember) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  // Every member gets a non-default value, so a member dropped by save or load shows up as a
  // difference.
  Config c;
  c.sourceKind = "soapy";
  c.soapyAntenna = "RX2";
  c.soapyArgs = "driver=rtlsdr,serial=0001";
  c.iqFilePath = "/data/caf\xc3\xa9.wav";
  c.centerHz = 145.5e6;
  c.mode = "NFM";
  c.bandwidthHz = 12500;
  c.squelchDb = -42.5f;
  c.volume = 0.3f;
  c.dbMin = -130;
  c.dbMax = -20;
  c.splitRatio = 0.7f;
  c.vfoOffsetHz = -125000.5;
  c.sampleRateHz = 2.4e6;
  c.stereoEnabled = false;
  c.deemphasisIndex = 2;
  c.nrEnabled = true;
  c.nrStrength = 0.8f;
  c.notchEnabled = true;
  c.notchFreqHz = 1750;
  c.notchQ = 12.5;
  c.autoNotch = true;
  c.bandPlanOverlay = false;
  c.mapWindowWidth = 1024;
  c.mapWindowHeight = 768;
  c.mapWindowX = -200;
  c.mapWindowY = 40;
  c.pluginCatalogueUrl = "https://plugins.example.org/index.json";
  c.pluginBrowserOpen = true;
  c.pluginLastUpdateCheck = 1765000000;
  c.pluginTuneAllowed = {"b.so", "a.so"};
  c.pluginsStopped = {"c.so"};
  c.pluginMuteOverride = {"d.so", "e.so"};
  c.webEnabled = true;
  c.webBindAddress = "0.0.0.0";
  c.webPort = 9000;
  c.catEnabled = true;
  c.catBindAll = true;
  c.catPort = 4533;
  c.webUsername = "op\xc3\xa9rateur";
  c.webPasswordRecord = "pbkdf2-sha256$100000$c2FsdA$aGFzaA";
  c.updateCheckEnabled = false;
  c.telemetryEnabled = true;
  c.telemetryInstallId = "00112233445566778899aabbccddeeff";
  c.telemetryLaunches = 12;
  c.telemetryCrashes = 3;
  c.telemetryCleanExit = false;
  c.telemetryPending = "{\"launches\":12}";
  std::string error;
  ASSERT_TRUE(saveConfig(path, c, error)) << error;
  Config back;
  ASSERT_TRUE(loadConfig(path, back, error)) << error;
  expectSameRecord(back, c);

  // Keys stand sorted and UTF-8 is written as it is.
  const std::string text = readFile(path);
  EXPECT_LT(text.find("\"autoNotch\""), text.find("\"bandPlanOverlay\""));
  // Keys sort by byte value, so "pluginTuneAllowed" comes before "pluginsStopped" because 'T'
  // sorts before 's'.
  EXPECT_LT(text.find("\"pluginTuneAllowed\""), text.find("\"pluginsStopped\""));
  EXPECT_NE(text.find("op\xc3\xa9rateur"), std::string::npos);
}

TEST(ConfigSave, InvalidUtf8IsReplacedNotFatal) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  Config c;
  c.soapyArgs = "serial=\xff\xfe";
  c.pluginsStopped = {"bad\xc3.so"};
  std::string error;
  ASSERT_TRUE(saveConfig(path, c, error)) << error;
  Config back;
  ASSERT_TRUE(loadConfig(path, back, error)) << error;
  // Each invalid byte is written as U+FFFD, which reads back as EF BF BD.
  EXPECT_EQ(back.soapyArgs, "serial=\xef\xbf\xbd\xef\xbf\xbd");
  ASSERT_EQ(back.pluginsStopped.size(), 1u);
  // The truncated two-byte sequence becomes a single replacement character.
  EXPECT_EQ(back.pluginsStopped[0], "bad\xef\xbf\xbd.so");
}

TEST(ConfigSave, TargetThatIsAFolderIsLeftIntact) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  ASSERT_TRUE(std::filesystem::create_directory(path));
  writeFile(path + "/inside", "keep");
  std::string error;
  // A folder at the target path is not replaced; the error carries the system's reason and the
  // folder's contents stay.
  EXPECT_FALSE(saveConfig(path, Config(), error));
  EXPECT_EQ(error, "config: atomic replace of \"" + path + "\" failed: Is a directory");
  EXPECT_EQ(readFile(path + "/inside"), "keep");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"config.json"}));
}

TEST(ConfigSave, ParentThatIsAFileIsLeftIntact) {
  ScopedTempDir dir;
  const std::string parent = dir.file("orbalt");
  writeFile(parent, "a file");
  std::string error;
  // When the direct parent is a regular file, saveConfig gives its own reason instead of the
  // system's.
  EXPECT_FALSE(saveConfig(parent + "/config.json", Config(), error));
  EXPECT_EQ(error, "config: cannot create directory \"" + parent +
                       "\": path exists and is not a directory");
  EXPECT_EQ(readFile(parent), "a file");

  // Deeper below the file the system's reason is given.
  EXPECT_FALSE(saveConfig(parent + "/sub/config.json", Config(), error));
  // The path named is the first folder that could not be made, the sub folder below the file.
  EXPECT_EQ(error, "config: cannot create directory \"" + parent + "/sub\": Not a directory");
  EXPECT_EQ(dir.names(), (std::set<std::string>{"orbalt"}));
}

TEST(ConfigSave, TemporaryNameBlockedByFolderFailsCleanly) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  writeFile(path, "{\"volume\": 0.2}");
  // The temporary name is the target path plus the process id and .tmp, so a folder under that
  // name blocks the write.
  const std::string tmp = path + "." + std::to_string(platform::processId()) + ".tmp";
  ASSERT_TRUE(std::filesystem::create_directory(tmp));
  std::string error;
  EXPECT_FALSE(saveConfig(path, Config(), error));
  EXPECT_EQ(error, "config: cannot create temp file \"" + tmp + "\"");
  // The original file keeps its bytes when the temporary cannot be made.
  EXPECT_EQ(readFile(path), "{\"volume\": 0.2}");
}

TEST(ConfigSave, StaleTemporaryLinkIsNotFollowed) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  const std::string elsewhere = dir.file("elsewhere");
  writeFile(elsewhere, "untouched");
  const std::string tmp = path + "." + std::to_string(platform::processId()) + ".tmp";
  // A symlink sits where this process's temporary would go; the save must write a new file instead
  // of writing through the link.
  std::filesystem::create_symlink(elsewhere, tmp);
  std::string error;
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;
  EXPECT_EQ(readFile(elsewhere), "untouched");
  EXPECT_EQ(readFile(path), goldenDefaultText());
  // The link itself is gone and the saved file holds the default text.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"config.json", "elsewhere"}));
}

// Id of a process that has ended (its child was reaped, so the id is free).
long endedProcessId() {
  // The child exits at once and waitpid reaps it, so its id no longer names a running process.
  pid_t pid = ::fork();
  if (pid == 0) ::_exit(0);
  int status = 0;
  ::waitpid(pid, &status, 0);
  return pid;
}

TEST(SettingsSave, LeftoverTemporaryFilesOfEndedProcessesAreRemoved) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  const std::string dead = std::to_string(endedProcessId());
  const std::string deadToo = std::to_string(endedProcessId());
  // The parent of the test process is still running, so temporaries named with its id must be
  // kept.
  const std::string alive = std::to_string(::getppid());
  writeFile(dir.file("victim"), "untouched");
  writeFile(dir.file("config.json." + dead + ".tmp"), "{");
  writeFile(dir.file("bookmarks.json." + dead + ".tmp"), "{");
  // A leftover temporary that is a symlink to victim; the file it points at must stay untouched.
  std::filesystem::create_symlink(dir.file("victim"), dir.file("config.json." + deadToo + ".tmp"));
  const std::set<std::string> keep = {
      "config.json." + alive + ".tmp",   // its process still runs
      "config.json.0" + dead + ".tmp",   // not a name the writer makes
      "config.json." + dead + "x.tmp",
      "config.json." + dead + ".tmp.old",
      "config.json..tmp",
      "xconfig.json." + dead + ".tmp",
      "victim",
  };
  for (const std::string& name : keep) {
    if (name != "victim") writeFile(dir.file(name), "{");
  }
  std::string error;
  ASSERT_TRUE(saveConfig(path, Config(), error)) << error;

  std::set<std::string> expected = keep;
  // After the config save only config.json.<dead>.tmp is gone: the symlinked leftover stays, and
  // the bookmarks leftover waits for a bookmarks save.
  expected.insert({"config.json", "config.json." + deadToo + ".tmp", "bookmarks.json." + dead + ".tmp"});
  EXPECT_EQ(dir.names(), expected);
  EXPECT_EQ(readFile(dir.file("victim")), "untouched");

  // The bookmarks file clears its own leftovers the same way.
  BookmarkList list;
  ASSERT_TRUE(list.save(dir.file("bookmarks.json"), error)) << error;
  // The bookmarks save removes its own leftover while the running process's config temporary is
  // still kept.
  EXPECT_EQ(dir.names().count("bookmarks.json." + dead + ".tmp"), 0u);
  EXPECT_EQ(dir.names().count("config.json." + alive + ".tmp"), 1u);
}

TEST(ConfigPath, FollowsAppData) {
  // APPDATA is set for the call and then restored or removed, so later tests see the environment
  // they started with.
  const char* old = std::getenv("APPDATA");
  const std::string saved = old ? old : "";
  ::setenv("APPDATA", "/home/someone/appdata", 1);
  EXPECT_EQ(defaultConfigPath(), "/home/someone/appdata/orbalt/config.json");
  if (old) ::setenv("APPDATA", saved.c_str(), 1);
  else ::unsetenv("APPDATA");
}

// ---------------------------------------------------------------------------------------------
// Change test, id lists, level range

TEST(ConfigsEqual, EveryComparedMemberCounts) {
  // Each entry moves one compared member away from its default, so the list must cover every
  // member configsEqual compares.
  const std::vector<std::pair<const char*, std::function<void(Config&)>>> changes = {
      {"sourceKind", [](Config& c) { c.sourceKind = std::string("file"); }},
      {"soapyAntenna", [](Config& c) { c.soapyAntenna = std::string("A"); }},
      {"soapyArgs", [](Config& c) { c.soapyArgs = std::string("x"); }},
      {"iqFilePath", [](Config& c) { c.iqFilePath = std::string("x"); }},
      {"centerHz", [](Config& c) { c.centerHz += 1; }},
      {"mode", [](Config& c) { c.mode = std::string("AM"); }},
      {"bandwidthHz", [](Config& c) { c.bandwidthHz += 1; }},
      {"squelchDb", [](Config& c) { c.squelchDb += 1; }},
      {"volume", [](Config& c) { c.volume = 0.1f; }},
      {"dbMin", [](Config& c) { c.dbMin -= 1; }},
      {"dbMax", [](Config& c) { c.dbMax -= 1; }},
      {"splitRatio", [](Config& c) { c.splitRatio = 0.5f; }},
      {"vfoOffsetHz", [](Config& c) { c.vfoOffsetHz += 1; }},
      {"sampleRateHz", [](Config& c) { c.sampleRateHz += 1; }},
      {"stereoEnabled", [](Config& c) { c.stereoEnabled = false; }},
      {"deemphasisIndex", [](Config& c) { c.deemphasisIndex = 1; }},
      {"nrEnabled", [](Config& c) { c.nrEnabled = true; }},
      {"nrStrength", [](Config& c) { c.nrStrength = 0.2f; }},
      {"notchEnabled", [](Config& c) { c.notchEnabled = true; }},
      {"notchFreqHz", [](Config& c) { c.notchFreqHz += 1; }},
      {"notchQ", [](Config& c) { c.notchQ += 1; }},
      {"autoNotch", [](Config& c) { c.autoNotch = true; }},
      {"bandPlanOverlay", [](Config& c) { c.bandPlanOverlay = false; }},
      {"mapWindowWidth", [](Config& c) { c.mapWindowWidth = 400; }},
      {"mapWindowHeight", [](Config& c) { c.mapWindowHeight = 400; }},
      {"mapWindowX", [](Config& c) { c.mapWindowX = 4; }},
      {"mapWindowY", [](Config& c) { c.mapWindowY = 4; }},
      {"pluginCatalogueUrl", [](Config& c) { c.pluginCatalogueUrl += "x"; }},
      {"pluginBrowserOpen", [](Config& c) { c.pluginBrowserOpen = true; }},
      {"pluginLastUpdateCheck", [](Config& c) { c.pluginLastUpdateCheck = 5; }},
      {"pluginTuneAllowed", [](Config& c) { c.pluginTuneAllowed = {"a"}; }},
      {"pluginsStopped", [](Config& c) { c.pluginsStopped = {"a"}; }},
      {"pluginMuteOverride", [](Config& c) { c.pluginMuteOverride = {"a"}; }},
      {"webEnabled", [](Config& c) { c.webEnabled = true; }},
      {"webBindAddress", [](Config& c) { c.webBindAddress = std::string("0.0.0.0"); }},
      {"webPort", [](Config& c) { c.webPort = 8074; }},
      {"catEnabled", [](Config& c) { c.catEnabled = true; }},
      {"catBindAll", [](Config& c) { c.catBindAll = true; }},
      {"catPort", [](Config& c) { c.catPort = 4533; }},
      {"webUsername", [](Config& c) { c.webUsername = std::string("root"); }},
      {"webPasswordRecord", [](Config& c) { c.webPasswordRecord = std::string("r"); }},
      {"telemetryEnabled", [](Config& c) { c.telemetryEnabled = false; }},
      {"telemetryInstallId", [](Config& c) { c.telemetryInstallId = std::string("0"); }},
      {"telemetryLaunches", [](Config& c) { c.telemetryLaunches = 1; }},
      {"telemetryCrashes", [](Config& c) { c.telemetryCrashes = 1; }},
  };
  for (const auto& [name, change] : changes) {
    Config a, b;
    // Both argument orders are checked, so each member must break equality either way round.
    change(b);
    EXPECT_FALSE(configsEqual(a, b)) << name;
    EXPECT_FALSE(configsEqual(b, a)) << name;
  }
  // 45 compared members + 4 ignored = the 49 keys of the file.
  EXPECT_EQ(changes.size() + 4, nlohmann::json::parse(goldenDefaultText()).size());
}

TEST(ConfigsEqual, IgnoredMembersAndNaN) {
  Config a, b;
  b.schemaVersion = 2;
  b.updateCheckEnabled = false;
  b.telemetryCleanExit = false;
  b.telemetryPending = "{\"x\":1}";
  // Differences only in the four ignored members still compare equal.
  EXPECT_TRUE(configsEqual(a, b));
  Config n;
  n.volume = std::numeric_limits<float>::quiet_NaN();
  // NaN compares unequal to itself, so a record holding NaN is not equal even to itself.
  EXPECT_FALSE(configsEqual(n, n));
  b = a;
  b.pluginsStopped = {"a", "b"};
  a.pluginsStopped = {"b", "a"};
  // Id lists compare in order, so the same ids in another order count as a change.
  EXPECT_FALSE(configsEqual(a, b));
}

TEST(SanitizeIdList, KeepsFirstSeenDistinctNonEmpty) {
  // Empty strings and repeats after the first are dropped, and A differs from a, giving b, a, A.
  EXPECT_EQ(sanitizeIdList({"b", "", "a", "b", "A", "a"}), (std::vector<std::string>{"b", "a", "A"}));
  EXPECT_TRUE(sanitizeIdList({}).empty());
  std::vector<std::string> many;
  // 600 entries holding 0 to 299 twice: the first 256 distinct values are 0 to 255, so the cap
  // cuts after "255".
  for (int i = 0; i < 600; ++i) many.push_back(std::to_string(i % 300));
  auto out = sanitizeIdList(many);
  ASSERT_EQ(out.size(), 256u);
  EXPECT_EQ(out.back(), "255");
}

TEST(InstallId, LowerCaseHexOfLength32Only) {
  EXPECT_TRUE(isValidInstallId("0123456789abcdef0123456789abcdef"));
  // Exactly 32 characters from 0-9 and a-f: upper case, 31 or 33 characters, or a g are each
  // refused.
  EXPECT_FALSE(isValidInstallId("0123456789ABCDEF0123456789abcdef"));
  EXPECT_FALSE(isValidInstallId("0123456789abcdef0123456789abcde"));
  EXPECT_FALSE(isValidInstallId("0123456789abcdef0123456789abcdefa"));
  EXPECT_FALSE(isValidInstallId("0123456789abcdef0123456789abcdeg"));
  EXPECT_FALSE(isValidInstallId(""));
}

TEST(DbRange, PanelLimitsSurviveARestart) {
  ScopedTempDir dir;
  const std::string path = dir.file("config.json");
  struct Move {
    float dbMin, dbMax;
    bool minMoved;
  };
  for (const Move& m : {Move{-55, -50, true}, Move{-60, -50, true}, Move{-60, -52, false},
                        Move{-60, -50, false}, Move{-100.3f, -90.3f, true}, Move{-100.3f, -90.3f, false}}) {
    Config c;
    // The end that was moved is the one pulled back: limitDbMin sets dbMin against a fixed dbMax,
    // limitDbMax sets dbMax against a fixed dbMin. A file holding exactly -60 and -50 is refused
    // at load, so the result must pass dbRangeValid as well as reload unchanged.
    c.dbMin = m.minMoved ? limitDbMin(m.dbMin, m.dbMax) : m.dbMin;
    c.dbMax = m.minMoved ? m.dbMax : limitDbMax(m.dbMin, m.dbMax);
    EXPECT_TRUE(dbRangeValid(c.dbMin, c.dbMax));
    // The adjusted value stays within a rounding step of the 10 dB distance.
    EXPECT_NEAR(c.dbMax - c.dbMin, 10.0f, 1e-4f);
    std::string error;
    ASSERT_TRUE(saveConfig(path, c, error)) << error;
    Config back;
    ASSERT_TRUE(loadConfig(path, back, error)) << error;
    // Save and load must give the float values back exactly, including -100.3 and -90.3, which
    // binary floats cannot hold exactly.
    EXPECT_EQ(back.dbMin, c.dbMin);
    EXPECT_EQ(back.dbMax, c.dbMax);
  }
  // Valid ranges are left alone.
  EXPECT_EQ(limitDbMin(-80, -20), -80.0f);
  EXPECT_EQ(limitDbMax(-80, -20), -20.0f);
}

}  // namespace
}  // namespace selvane::app
