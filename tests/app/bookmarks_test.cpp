/*
 * Tests the bookmark list: loading a JSON file into entries sorted by frequency, repairing or
 * dropping bad entries, making names unique on add, removing by index, and saving with sorted
 * keys. Each test works in a ScopedTempDir, writes and reads files through writeFile and readFile,
 * and checks order and renaming through names(). A failed load leaves the list empty, and the next
 * save copies the unreadable file's bytes to a .bak-1 file and reports it on stderr. Saves create
 * missing parent folders and leave no temporary file behind.
 */
#include "app/bookmarks.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "tests/support/scoped_temp_dir.h"

namespace selvane::app {
namespace {

using selvane::testkit::readFile;
using selvane::testkit::ScopedTempDir;
using selvane::testkit::writeFile;

// Collects names in list order, so one comparison checks both sorting and renaming.
std::vector<std::string> names(const BookmarkList& list) {
  std::vector<std::string> out;
  for (const Bookmark& b : list) out.push_back(b.name);
  return out;
}

// The default mode and bandwidth match the values the loader falls back to, WFM and 150000 Hz.
Bookmark mark(const std::string& name, double hz, const std::string& mode = "WFM",
              double bw = 150000) {
  Bookmark b;
  b.name = name;
  b.freqHz = hz;
  b.mode = mode;
  b.bandwidthHz = bw;
  return b;
}

TEST(BookmarksLoad, MissingFileGivesEmptyList) {
  ScopedTempDir dir;
  BookmarkList list;
  // The list starts non-empty and error holds stale text, so the test shows a missing file clears
  // both and still counts as success.
  list.add(mark("x", 1));
  std::string error = "stale";
  EXPECT_TRUE(list.load(dir.file("bookmarks.json"), error));
  EXPECT_EQ(error, "");
  EXPECT_TRUE(list.empty());
}

TEST(BookmarksLoad, SortsStablyAndDropsInvalidEntries) {
  ScopedTempDir dir;
  const std::string path = dir.file("bookmarks.json");
  // Entries with a negative, missing or string frequency and entries that are not objects are
  // dropped; a non-string name becomes empty, and a wrong-typed mode or a zero, negative or string
  // bandwidth falls back to WFM and 150000.
  writeFile(path, R"({"schemaVersion": 1, "bookmarks": [
      {"name": "second", "freqHz": 98.5e6, "mode": "NFM", "bandwidthHz": 12500},
      {"name": "low", "freqHz": 88.1e6},
      {"name": "third", "freqHz": 98500000},
      {"name": "negative", "freqHz": -1},
      {"name": "string", "freqHz": "98.5e6"},
      {"name": "no frequency"},
      "not an object",
      {"name": "zero", "freqHz": 0, "bandwidthHz": 0},
      {"name": 5, "freqHz": 7e6, "mode": 3, "bandwidthHz": -5},
      {"name": "text bw", "freqHz": 8e6, "bandwidthHz": "wide"}
  ]})");
  BookmarkList list;
  std::string error;
  ASSERT_TRUE(list.load(path, error)) << error;
  // Sorted by frequency: zero at 0 Hz, the entry with the numeric name at 7 MHz, text bw at 8 MHz,
  // low at 88.1 MHz, then second and third, which share 98.5 MHz and keep their file order.
  EXPECT_EQ(names(list),
            (std::vector<std::string>{"zero", "", "text bw", "low", "second", "third"}));
  EXPECT_EQ(list[0].bandwidthHz, 150000.0);  // 0 is not a bandwidth
  EXPECT_EQ(list[1].mode, "WFM");            // number for mode: default
  EXPECT_EQ(list[1].bandwidthHz, 150000.0);  // negative bandwidth
  EXPECT_EQ(list[2].bandwidthHz, 150000.0);
  EXPECT_EQ(list[3].mode, "WFM");
  EXPECT_EQ(list[3].bandwidthHz, 150000.0);
  EXPECT_EQ(list[4].mode, "NFM");
  EXPECT_EQ(list[4].bandwidthHz, 12500.0);
  // 98500000 written as an integer reads back as the same double as 98.5e6.
  EXPECT_EQ(list[5].freqHz, 98.5e6);
}

// A root object without a bookmarks key loads as an empty list and still succeeds.
TEST(BookmarksLoad, RootWithoutListIsEmpty) {
  ScopedTempDir dir;
  const std::string path = dir.file("bookmarks.json");
  writeFile(path, "{\"schemaVersion\": 1}");
  BookmarkList list;
  std::string error;
  EXPECT_TRUE(list.load(path, error));
  EXPECT_TRUE(list.empty());
}

// One way the file can fail to load, with the exact error expected for it.
struct BadFile {
  const char* label;
  const char* content;  // nullptr: a folder
  const char* message;  // %s = path
};

class BookmarksMalformed : public ::testing::TestWithParam<BadFile> {};

TEST_P(BookmarksMalformed, FailsEmptyAndKeepsOriginalBytesOnSave) {
  const BadFile& c = GetParam();
  ScopedTempDir dir;
  const std::string path = dir.file("bookmarks.json");
  // A folder at the file path stands for a file that cannot be opened for reading.
  if (c.content) writeFile(path, c.content);
  else ASSERT_TRUE(std::filesystem::create_directory(path));

  BookmarkList list;
  list.add(mark("old", 1e6));
  std::string error;
  EXPECT_FALSE(list.load(path, error));
  std::string expected = c.message;
  // The path is put in place of %s in the expected message.
  expected.replace(expected.find("%s"), 2, path);
  EXPECT_EQ(error, expected);
  // The failed load also drops the entry added before it.
  EXPECT_TRUE(list.empty());
  // The folder case ends here; saving over a folder is covered by FailuresLeaveOldFileIntact.
  if (!c.content) return;

  list.add(mark("new", 2e6));
  ::testing::internal::CaptureStderr();
  // The first save after a failed load copies the unreadable bytes to bookmarks.json.bak-1 and
  // names the file on stderr before writing the new list.
  ASSERT_TRUE(list.save(path, error)) << error;
  const std::string said = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(said, ::testing::HasSubstr("selvane: bookmarks: \"" + path + "\""));
  EXPECT_EQ(readFile(path + ".bak-1"), c.content);
  BookmarkList back;
  ASSERT_TRUE(back.load(path, error)) << error;
  // Only the entry added after the failed load is saved.
  EXPECT_EQ(names(back), (std::vector<std::string>{"new"}));
}

// Schema 1.0 and "1" fail like 2, so the version must be the integer 1; a bookmarks value that is
// an object rather than an array fails too.
INSTANTIATE_TEST_SUITE_P(
    Files, BookmarksMalformed,
    ::testing::Values(
        BadFile{"folder", nullptr, "bookmarks: cannot open \"%s\" for reading"},
        BadFile{"bad_json", "{\"bookmarks\": [", "bookmarks: \"%s\" is not valid JSON"},
        BadFile{"array_root", "[]", "bookmarks: root of \"%s\" is not a JSON object"},
        BadFile{"schema_2", "{\"schemaVersion\": 2, \"bookmarks\": []}",
                "bookmarks: \"%s\" has an unsupported schemaVersion (expected 1)"},
        BadFile{"schema_float", "{\"schemaVersion\": 1.0}",
                "bookmarks: \"%s\" has an unsupported schemaVersion (expected 1)"},
        BadFile{"schema_string", "{\"schemaVersion\": \"1\"}",
                "bookmarks: \"%s\" has an unsupported schemaVersion (expected 1)"},
        BadFile{"list_object", "{\"bookmarks\": {\"freqHz\": 1}}",
                "bookmarks: \"bookmarks\" in \"%s\" is not an array"}),
    [](const ::testing::TestParamInfo<BadFile>& info) { return info.param.label; });

TEST(BookmarksAdd, NamesAreMadeUnique) {
  BookmarkList list;
  // add returns the index where the entry landed after sorting.
  EXPECT_EQ(list.add(mark("News", 1e6)), 0);
  list.add(mark("News", 2e6));
  list.add(mark("News", 3e6));
  list.add(mark("News (2)", 4e6));
  list.add(mark("", 5e6));
  list.add(mark("", 6e6));
  // A taken name gets the lowest free " (n)" suffix from 2 up: the second News becomes News (2),
  // the third News (3) because (2) is taken, and an added News (2) becomes News (2) (2). Empty
  // names follow the same rule.
  EXPECT_EQ(names(list), (std::vector<std::string>{"News", "News (2)", "News (3)", "News (2) (2)",
                                                   "", " (2)"}));
  BookmarkList ab;
  ab.add(mark("A", 1));
  ab.add(mark("A (2)", 2));
  ab.add(mark("A", 3));
  // A (2) is already used, so the next A skips to A (3).
  EXPECT_EQ(ab[2].name, "A (3)");
  // Names are case-sensitive.
  ab.add(mark("a", 4));
  // a differs from A only in case, so it is kept as it is.
  EXPECT_EQ(ab[3].name, "a");
}

TEST(BookmarksAdd, EqualFrequenciesGoAfterExistingOnes) {
  BookmarkList list;
  list.add(mark("b", 100));
  list.add(mark("a", 50));
  list.add(mark("c", 200));
  // d at 100 Hz lands after the existing b at 100 Hz: from a, b, c it goes to index 2.
  EXPECT_EQ(list.add(mark("d", 100)), 2);
  EXPECT_EQ(list.add(mark("e", 10)), 0);
  // After e was put first the list holds five entries, so f at 300 Hz goes last at index 5.
  EXPECT_EQ(list.add(mark("f", 300)), 5);
  EXPECT_EQ(names(list), (std::vector<std::string>{"e", "a", "b", "d", "c", "f"}));
  EXPECT_EQ(list.insertSorted(mark("b", 100)), 4u);  // no renaming here
  // insertSorted places the duplicate after b and d, both at 100 Hz, and keeps its name unchanged.
  EXPECT_EQ(list[4].name, "b");
}

TEST(BookmarksRemove, OutOfRangeChangesNothing) {
  BookmarkList list;
  // An empty list has no index 0, so removal reports false.
  EXPECT_FALSE(list.removeAt(0));
  list.add(mark("a", 1));
  list.add(mark("b", 2));
  list.add(mark("c", 3));
  // Index 3 equals the size, one past the end, and leaves all three entries.
  EXPECT_FALSE(list.removeAt(3));
  EXPECT_EQ(list.size(), 3u);
  EXPECT_TRUE(list.removeAt(1));
  EXPECT_EQ(names(list), (std::vector<std::string>{"a", "c"}));
}

TEST(BookmarksSave, WritesSortedKeysFloatsAndTrailingNewline) {
  ScopedTempDir dir;
  // The orbalt folder does not exist yet; save creates it.
  const std::string path = dir.file("orbalt/bookmarks.json");
  BookmarkList list;
  std::string error;
  ASSERT_TRUE(list.save(path, error)) << error;
  // An empty list still writes both keys, four-space indents and a final newline.
  EXPECT_EQ(readFile(path), "{\n    \"bookmarks\": [],\n    \"schemaVersion\": 1\n}\n");

  list.add(mark("Calling", 145500000, "NFM", 12500));
  // A frequency of 0 is kept and sorts first; whole numbers are written with .0, and the UTF-8
  // name is written as raw bytes, not as escapes.
  list.add(mark("Radio caf\xc3\xa9", 0));
  ASSERT_TRUE(list.save(path, error)) << error;
  EXPECT_EQ(readFile(path),
            "{\n"
            "    \"bookmarks\": [\n"
            "        {\n"
            "            \"bandwidthHz\": 150000.0,\n"
            "            \"freqHz\": 0.0,\n"
            "            \"mode\": \"WFM\",\n"
            "            \"name\": \"Radio caf\xc3\xa9\"\n"
            "        },\n"
            "        {\n"
            "            \"bandwidthHz\": 12500.0,\n"
            "            \"freqHz\": 145500000.0,\n"
            "            \"mode\": \"NFM\",\n"
            "            \"name\": \"Calling\"\n"
            "        }\n"
            "    ],\n"
            "    \"schemaVersion\": 1\n"
            "}\n");
  std::set<std::string> files;
  for (const auto& e : std::filesystem::directory_iterator(dir.file("orbalt"))) {
    files.insert(e.path().filename().string());
  }
  // Only bookmarks.json is left, so no temporary file remains after the save.
  EXPECT_EQ(files, (std::set<std::string>{"bookmarks.json"}));

  BookmarkList back;
  ASSERT_TRUE(back.load(path, error)) << error;
  ASSERT_EQ(back.size(), 2u);
  EXPECT_EQ(back[1].name, "Calling");
  EXPECT_EQ(back[1].bandwidthHz, 12500.0);
}

TEST(BookmarksSave, InvalidUtf8NameIsReplaced) {
  ScopedTempDir dir;
  const std::string path = dir.file("bookmarks.json");
  BookmarkList list;
  list.add(mark("RDS \xe9t\xe9", 1e6));
  std::string error;
  ASSERT_TRUE(list.save(path, error)) << error;
  BookmarkList back;
  ASSERT_TRUE(back.load(path, error)) << error;
  // Each invalid byte becomes U+FFFD, stored as EF BF BD, and the save still succeeds.
  EXPECT_EQ(back[0].name, "RDS \xef\xbf\xbdt\xef\xbf\xbd");
}

TEST(BookmarksSave, FailuresLeaveOldFileIntact) {
  ScopedTempDir dir;
  BookmarkList list;
  list.add(mark("a", 1));
  std::string error;

  const std::string folderTarget = dir.file("bookmarks.json");
  ASSERT_TRUE(std::filesystem::create_directory(folderTarget));
  EXPECT_FALSE(list.save(folderTarget, error));
  // A folder at the target is not replaced; the error carries the system's reason.
  EXPECT_EQ(error, "bookmarks: atomic replace of \"" + folderTarget + "\" failed: Is a directory");
  EXPECT_TRUE(std::filesystem::is_directory(folderTarget));

  const std::string parent = dir.file("file");
  writeFile(parent, "keep");
  EXPECT_FALSE(list.save(parent + "/bookmarks.json", error));
  // A regular file where the parent folder should be gives this message, and that file keeps its
  // bytes.
  EXPECT_EQ(error, "bookmarks: cannot create directory \"" + parent +
                       "\": path exists and is not a directory");
  EXPECT_EQ(readFile(parent), "keep");
  // Neither failed save left a temporary file behind.
  EXPECT_EQ(dir.names(), (std::set<std::string>{"bookmarks.json", "file"}));
}

// APPDATA is set for the call and then restored or removed, so later tests see the environment
// they started with.
TEST(BookmarksPath, FollowsAppData) {
  const char* old = std::getenv("APPDATA");
  const std::string saved = old ? old : "";
  ::setenv("APPDATA", "/srv/user", 1);
  EXPECT_EQ(bookmarksPath(), "/srv/user/orbalt/bookmarks.json");
  if (old) ::setenv("APPDATA", saved.c_str(), 1);
  else ::unsetenv("APPDATA");
}

}  // namespace
}  // namespace selvane::app
