// installed.json: the exact text written, the tolerant reader and the loader's reconciliation
// with the plugin files in the folder.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/plugin_repo.h"
#include "tests/support/digest_text.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::core {
namespace {

using testkit::readFile;
using testkit::sha256Hex;
using testkit::ScopedTempDir;
using testkit::writeFile;
namespace fs = std::filesystem;

// Exact-match scan over the notes, used where other notes may come before or after the one
// checked.
bool hasNote(const std::vector<std::string>& notes, const std::string& note) {
  for (const std::string& n : notes) {
    if (n == note) return true;
  }
  return false;
}

// manifestToJson output is compared byte for byte: the keys of each object are in alphabetical
// order, indentation is four spaces, the text ends with a newline, an empty array is written
// inline as [], and schemaVersion 1 is written even when there is nothing to record.
TEST(ManifestFile, GoldenTexts) {
  EXPECT_EQ(manifestToJson({}, {}),
            "{\n"
            "    \"plugins\": [],\n"
            "    \"policies\": [],\n"
            "    \"schemaVersion\": 1\n"
            "}\n");

  ManifestRecord record;
  record.id = "wx";
  record.version = "1.2";
  record.file = "wx.so";
  record.abiVersion = 3;
  // A negative installedAt is written as it is, so the writer does not clamp timestamps.
  record.installedAt = -5;
  record.fileMissing = true;  // never stored
  ManifestPolicy hidden;      // known false: not written
  hidden.id = "ghost";
  // Only policies with known set are written. Fields left unset come out as empty strings (name,
  // sha256) or 0 (the policy's abiVersion) rather than being left out.
  ManifestPolicy policy;
  policy.id = "wx";
  policy.known = true;
  policy.catalogueVersion = "1.3";
  // The expected text repeats these same non-ASCII bytes inside the quotes, so the writer passes
  // them through without escaping them.
  policy.minSupportedVersion = "\xC3\xA9t\xC3\xA9";
  EXPECT_EQ(manifestToJson({record}, {hidden, policy}),
            "{\n"
            "    \"plugins\": [\n"
            "        {\n"
            "            \"abiVersion\": 3,\n"
            "            \"file\": \"wx.so\",\n"
            "            \"id\": \"wx\",\n"
            "            \"installedAt\": -5,\n"
            "            \"name\": \"\",\n"
            "            \"sha256\": \"\",\n"
            "            \"version\": \"1.2\"\n"
            "        }\n"
            "    ],\n"
            "    \"policies\": [\n"
            "        {\n"
            "            \"abiVersion\": 0,\n"
            "            \"catalogueVersion\": \"1.3\",\n"
            "            \"id\": \"wx\",\n"
            "            \"minSupportedVersion\": \"\xC3\xA9t\xC3\xA9\"\n"
            "        }\n"
            "    ],\n"
            "    \"schemaVersion\": 1\n"
            "}\n");

  // The "plugins" folder does not exist yet, so saveManifest creates it and then writes
  // installed.json there. The file's content is exactly manifestToJson of the same arguments.
  ScopedTempDir dir;
  std::string error;
  ASSERT_TRUE(PluginRepo::saveManifest(dir.file("plugins"), {record}, {policy}, error)) << error;
  EXPECT_EQ(readFile(dir.file("plugins/installed.json")), manifestToJson({record}, {policy}));
}

// Each case fails the whole read with a fixed "plugin manifest:" message. schemaVersion must be
// the integer 1, so 1.0 and "1" are both refused. A present "plugins" or "policies" key must hold
// an array.
TEST(ManifestFile, ReaderRefusesTheWholeText) {
  const std::vector<std::pair<std::string, std::string>> cases = {
      {"", "plugin manifest: not valid JSON"},
      {"[]", "plugin manifest: the root is not a JSON object"},
      {R"({"schemaVersion":1.0})", "plugin manifest: unsupported schemaVersion (expected 1)"},
      {R"({"schemaVersion":"1"})", "plugin manifest: unsupported schemaVersion (expected 1)"},
      {R"({"plugins":{}})", "plugin manifest: \"plugins\" is not an array"},
      {R"({"plugins":[{"id":"a","version":"1","file":"a.so"}],"policies":3})",
       "plugin manifest: \"policies\" is not an array"},
  };
  for (const auto& [text, expected] : cases) {
    std::vector<ManifestRecord> records;
    std::vector<ManifestPolicy> policies;
    std::vector<std::string> notes;
    std::string error;
    // The last case has a valid plugins array before the bad policies value, and records must
    // still come back empty. The reader therefore leaves no partial result when it fails.
    EXPECT_FALSE(PluginRepo::readManifest(text, records, policies, notes, error)) << text;
    EXPECT_EQ(error, expected) << text;
    EXPECT_TRUE(records.empty()) << text;
  }
}

// A bad item is skipped with a note and the read still succeeds. Notes are appended after the
// caller's existing ones ("earlier" stays first). The index in each note is the item's position in
// its array, counting the items that were skipped.
TEST(ManifestFile, ReaderSkipsBadItemsWithNotes) {
  // Record c shows silent coercion: the upper-case sha256 is lower-cased, abiVersion 2^32 (too big
  // for 32 bits) becomes 0, installedAt 1.5 becomes 0 and a numeric name becomes "". Of the bad
  // fields, only d's 63-digit sha256 earns a note. d's negative abiVersion becomes 0 while its
  // installedAt of -20 is kept. For a repeated id, the first record or policy wins.
  const std::string text = R"({"plugins":[
      7,
      {"id":"a","version":"","file":"a.so"},
      {"id":"b","version":"1","file":"../b.so"},
      {"id":"c","version":"1","file":"c.so","sha256":")" + std::string(64, 'A') +
                           R"(","abiVersion":4294967296,"installedAt":1.5,"name":5},
      {"id":"d","version":"1","file":"d.so","sha256":")" + std::string(63, 'a') +
                           R"(","abiVersion":-3,"installedAt":-20},
      {"id":"c","version":"2","file":"c2.so"}],
    "policies":[{"id":""},{"id":"c","minSupportedVersion":"1.5","catalogueVersion":2,"abiVersion":3},
                {"id":"c"}]})";
  std::vector<ManifestRecord> records;
  std::vector<ManifestPolicy> policies;
  std::vector<std::string> notes = {"earlier"};
  std::string error;
  ASSERT_TRUE(PluginRepo::readManifest(text, records, policies, notes, error)) << error;
  // Only c and d survive. Record 0 is not an object, record 1 has an empty version, and record 2's
  // file contains a path separator.
  ASSERT_EQ(records.size(), 2u);
  EXPECT_EQ(records[0].id, "c");
  EXPECT_EQ(records[0].sha256, std::string(64, 'a'));
  EXPECT_EQ(records[0].abiVersion, 0u);
  EXPECT_EQ(records[0].installedAt, 0);
  EXPECT_EQ(records[0].name, "");
  EXPECT_EQ(records[1].id, "d");
  EXPECT_EQ(records[1].sha256, "");
  EXPECT_EQ(records[1].abiVersion, 0u);
  EXPECT_EQ(records[1].installedAt, -20);
  ASSERT_EQ(policies.size(), 1u);
  // A policy read from the file is marked known. A catalogueVersion given as a number is dropped
  // to "", while its abiVersion of 3 is kept.
  EXPECT_TRUE(policies[0].known);
  EXPECT_EQ(policies[0].minSupportedVersion, "1.5");
  EXPECT_EQ(policies[0].catalogueVersion, "");
  EXPECT_EQ(policies[0].abiVersion, 3u);
  EXPECT_EQ(notes, (std::vector<std::string>{
                       "earlier",
                       "manifest record 0 is not an object; ignored",
                       "manifest record 1 has no usable id/version/file; ignored",
                       "manifest record 2 (\"b\") names an unusable file: file name contains a character "
                       "outside [A-Za-z0-9._-]: \"../b.so\"; ignored",
                       "manifest record 4 (\"d\") has a malformed sha256; discarded",
                       "manifest record 5 repeats id \"c\"; the later record is ignored",
                       "manifest policy 0 has no id; ignored",
                       "manifest policy 2 repeats id \"c\"; the later policy is ignored",
                   }));

  notes.clear();
  // A null "plugins" counts as absent: the read succeeds with no note. The two records left from
  // the earlier read are cleared, so the reader resets its outputs.
  ASSERT_TRUE(PluginRepo::readManifest(R"({"plugins":null})", records, policies, notes, error));
  EXPECT_TRUE(records.empty());
  EXPECT_TRUE(notes.empty());
}

TEST(ManifestLoad, ReconcilesRecordsWithTheFolder) {
  ScopedTempDir dir;
  const std::string folder = dir.path();
  ASSERT_TRUE(writeFile(dir.file("Good.SO"), "good"));
  ASSERT_TRUE(writeFile(dir.file("changed.so"), "changed"));
  ASSERT_TRUE(writeFile(dir.file("zz-loose.so"), "z"));
  ASSERT_TRUE(writeFile(dir.file("a-loose.so"), "a"));
  ASSERT_TRUE(writeFile(dir.file(".so"), "suffix only"));
  ASSERT_TRUE(writeFile(dir.file("notes.txt"), "other"));
  fs::create_directory(dir.file("folder.so"));
  ASSERT_TRUE(writeFile(dir.file("Twin.so"), "1"));
  ASSERT_TRUE(writeFile(dir.file("twin.SO"), "2"));

  std::vector<ManifestRecord> records(4);
  // Positional fields are id, name, version, file, sha256, abiVersion, installedAt, then the two
  // file flags, which are stored as false and then recomputed by the load.
  records[0] = {"good", "Good", "1", "good.so", sha256Hex("good"), 3, 0, false, false};
  records[1] = {"chg", "", "1", "changed.so", sha256Hex("original"), 3, 0, false, false};
  records[2] = {"gone", "", "1", "gone.so", "", 3, 0, false, false};
  records[3] = {"twin", "", "1", "twin.so", "", 3, 0, false, false};
  std::string error;
  ASSERT_TRUE(PluginRepo::saveManifest(folder, records, {}, error)) << error;

  PluginManifest manifest;
  manifest.notes = {"stale"};
  // The load replaces the notes ("stale" is gone). Record notes come first, in record order,
  // followed by one note per unrecorded file.
  ASSERT_TRUE(PluginRepo::loadManifest(folder, manifest, error)) << error;
  ASSERT_EQ(manifest.records.size(), 4u);
  EXPECT_FALSE(manifest.records[0].fileMissing) << "matched ignoring case, and its own digest fits";
  EXPECT_FALSE(manifest.records[0].fileModified);
  EXPECT_TRUE(manifest.records[1].fileModified);
  EXPECT_TRUE(manifest.records[2].fileMissing);
  EXPECT_TRUE(manifest.records[3].fileMissing) << "two names differ only in case: no guess";
  // Unrecorded files are sorted by plain byte order, so upper-case "Twin.so" sorts before
  // "a-loose.so". Both twins are listed because neither was matched.
  EXPECT_EQ(manifest.unrecordedFiles,
            (std::vector<std::string>{"Twin.so", "a-loose.so", "twin.SO", "zz-loose.so"}));
  EXPECT_EQ(manifest.notes,
            (std::vector<std::string>{
                "\"changed.so\" is not the file that was installed for \"chg\" (recorded " +
                    sha256Hex("original") + ", found " + sha256Hex("changed") + ")",
                "\"gone\" is recorded as installed but its file \"gone.so\" is not there",
                "\"twin\" is recorded as installed but its file \"twin.so\" is not there",
                "\"Twin.so\" is installed but not recorded; it is left alone",
                "\"a-loose.so\" is installed but not recorded; it is left alone",
                "\"twin.SO\" is installed but not recorded; it is left alone",
                "\"zz-loose.so\" is installed but not recorded; it is left alone",
            }));
}

// A missing folder is not an error: the load succeeds with two notes, one saying no manifest
// exists and one saying the directory does not exist.
TEST(ManifestLoad, MissingUnreadableAndAbsentFolder) {
  ScopedTempDir dir;
  PluginManifest manifest;
  std::string error;
  EXPECT_TRUE(PluginRepo::loadManifest(dir.file("none"), manifest, error));
  EXPECT_EQ(manifest.notes, (std::vector<std::string>{
                                "no plugin manifest yet; nothing is recorded as installed",
                                "the plugins directory \"" + dir.file("none") + "\" does not exist"}));

  ASSERT_TRUE(writeFile(dir.file("installed.json"), ""));
  ASSERT_TRUE(writeFile(dir.file("p.so"), "p"));
  // An unreadable manifest fails with the reader's error, but the same manifest is still filled.
  // It gets a note and a folder scan, so every plugin file present shows up as unrecorded.
  EXPECT_FALSE(PluginRepo::loadManifest(dir.path(), manifest, error));
  EXPECT_EQ(error, "plugin manifest: not valid JSON");
  // hasNote is used because the note order and the other notes here are not pinned down.
  EXPECT_TRUE(hasNote(manifest.notes, "plugin manifest: not valid JSON; treating every installed plugin as unmanaged"));
  EXPECT_EQ(manifest.unrecordedFiles, std::vector<std::string>{"p.so"});

  fs::remove(dir.file("installed.json"));
  fs::create_directory(dir.file("installed.json"));
  // A directory named installed.json cannot be opened, which gives a distinct error from the
  // invalid-JSON one.
  EXPECT_FALSE(PluginRepo::loadManifest(dir.path(), manifest, error));
  EXPECT_EQ(error, "plugin manifest: cannot open \"" + dir.file("installed.json") + "\" for reading");
}

// A non-empty directory occupying installed.json makes the final replace fail. The listing check
// then shows that the temporary file the save wrote was removed.
TEST(ManifestSave, FailedReplaceLeavesNoTemporaryFile) {
  ScopedTempDir dir;
  fs::create_directories(dir.file("installed.json/occupied"));
  std::string error;
  EXPECT_FALSE(PluginRepo::saveManifest(dir.path(), {}, {}, error));
  // rfind with position 0 works as a starts-with test. The next line checks that some system
  // reason follows the fixed prefix.
  EXPECT_EQ(error.rfind("plugin manifest: atomic replace of \"" + dir.file("installed.json") + "\" failed: ", 0), 0u)
      << error;
  EXPECT_GT(error.size(), std::string("plugin manifest: atomic replace of \"\" failed: ").size() + dir.file("installed.json").size());
  for (const auto& item : fs::directory_iterator(dir.path())) {
    EXPECT_EQ(item.path().filename(), "installed.json") << "left behind: " << item.path();
  }

  ASSERT_TRUE(writeFile(dir.file("blocker"), "file"));
  // A plain file at the plugins-directory path cannot become a directory, so the save stops before
  // writing anything.
  EXPECT_FALSE(PluginRepo::saveManifest(dir.file("blocker"), {}, {}, error));
  EXPECT_EQ(error, "plugin manifest: cannot create the plugins directory \"" + dir.file("blocker") + "\"");
}

}  // namespace
}  // namespace selvane::core
