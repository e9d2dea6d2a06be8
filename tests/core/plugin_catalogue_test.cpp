// The catalogue reader: every refusal text, the values it keeps, the build choice and the two
// ways of getting the file.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_repo.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::LoopbackHttps;
using testkit::ScopedTempDir;
using testkit::TestResponse;

// 64 hexadecimal digits, the length the sha256 check accepts.
const std::string kDigest(64, 'a');

// An index with one entry whose members are `entryBody` (inside the braces).
std::string indexWith(const std::string& entryBody) {
  // Wraps entryBody as the only entry of a schema 1 index.
  return R"({"schemaVersion":1,"plugins":[{)" + entryBody + "}]}";
}

// The three required entry strings; tests append optional members after them with a leading comma.
const std::string kEntry = R"("id":"x","name":"X","version":"1")";

std::string platform(const std::string& extra) {
  // A complete, valid platform object. `extra` is inserted after the sha256 member, before the
  // closing brace, so it must start with a comma.
  return R"({"os":"linux","arch":"x64","file":"x.so","url":"https://h/x.so","sha256":")" + kDigest +
         "\"" + extra + "}";
}

TEST(CatalogueIndex, RefusesWithTheFirstFault) {
  struct Case {
    std::string text;
    std::string error;
  };
  // Each row has exactly one fault. Trailing text after the JSON makes it invalid. schemaVersion
  // must be the integer 1, so 1.0 and "1" fail. A null string counts as missing. abiVersion must
  // be a plain integer: 3.5 and 3e0 fail, and 4294967296 (2^32) is out of range. The url scheme
  // check ignores case, so HTTP is refused as not https. A 63-digit sha256 fails. A fault in entry
  // 1 fails the whole index even though entry 0 is valid.
  const std::vector<Case> cases = {
      {"", "plugin index: not valid JSON"},
      {R"({"schemaVersion":1,"plugins":[]} // note)", "plugin index: not valid JSON"},
      {"[]", "plugin index: the root is not a JSON object"},
      {R"({"plugins":[]})", "plugin index: no schemaVersion"},
      {R"({"schemaVersion":1.0,"plugins":[]})", "plugin index: unsupported schemaVersion (expected 1)"},
      {R"({"schemaVersion":"1","plugins":[]})", "plugin index: unsupported schemaVersion (expected 1)"},
      {R"({"schemaVersion":2,"plugins":[]})", "plugin index: unsupported schemaVersion (expected 1)"},
      {R"({"schemaVersion":1})", "plugin index: no \"plugins\" array"},
      {R"({"schemaVersion":1,"plugins":{}})", "plugin index: \"plugins\" is not an array"},
      {R"({"schemaVersion":1,"plugins":[3]})", "plugin index: entry 0 is not a JSON object"},
      {indexWith(R"("name":"X","version":"1")"),
       "plugin index: entry 0: missing required string field \"id\""},
      {indexWith(R"("id":"x","name":null,"version":"1")"),
       "plugin index: entry 0: missing required string field \"name\""},
      {indexWith(R"("id":"x","name":"","version":"1")"), "plugin index: entry 0: field \"name\" is empty"},
      {indexWith(R"("id":"x","name":"X","version":1)"),
       "plugin index: entry 0: field \"version\" is not a string"},
      {indexWith(kEntry + R"(,"licence":7)"), "plugin index: entry 0: field \"licence\" is not a string"},
      {indexWith(kEntry + R"(,"abiVersion":-1)"),
       "plugin index: entry 0: field \"abiVersion\" is not a non-negative integer"},
      {indexWith(kEntry + R"(,"abiVersion":3.5)"),
       "plugin index: entry 0: field \"abiVersion\" is not a non-negative integer"},
      {indexWith(kEntry + R"(,"abiVersion":3e0)"),
       "plugin index: entry 0: field \"abiVersion\" is not a non-negative integer"},
      {indexWith(kEntry + R"(,"abiVersion":4294967296)"), "plugin index: entry 0: abiVersion is out of range"},
      {indexWith(kEntry + R"(,"platforms":{})"), "plugin index: entry 0: \"platforms\" is not an array"},
      {indexWith(kEntry + R"(,"platforms":[)" + platform("") + R"(,"linux"])"),
       "plugin index: entry 0 platform 1 is not a JSON object"},
      {indexWith(kEntry + R"(,"platforms":[{"os":"linux","arch":"x64","file":"x.so","url":"https://h/x"}])"),
       "plugin index: entry 0 platform 0: missing required string field \"sha256\""},
      {indexWith(kEntry + R"(,"platforms":[{"os":"","arch":"x64"}])"),
       "plugin index: entry 0 platform 0: field \"os\" is empty"},
      {indexWith(kEntry + R"(,"platforms":[{"os":"linux","arch":"x64","file":"x.so","url":"HTTP://h/x","sha256":"0"}])"),
       "plugin index: entry 0 platform 0: url is not https: \"HTTP://h/x\""},
      {indexWith(kEntry + R"(,"platforms":[)" + platform("") + R"(,{"os":"linux","arch":"x64","file":"x.so","url":"https://h/x","sha256":")" +
                 std::string(63, 'a') + R"("}])"),
       "plugin index: entry 0 platform 1: sha256 must be 64 hexadecimal digits, got \"" + std::string(63, 'a') + "\""},
      {indexWith(kEntry + R"(,"platforms":[)" + platform(R"(,"sizeBytes":-4)") + "]"),
       "plugin index: entry 0 platform 0: field \"sizeBytes\" is not a non-negative integer"},
      {R"({"schemaVersion":1,"plugins":[{)" + kEntry + R"(},{"id":"y","name":"Y"}]})",
       "plugin index: entry 1: missing required string field \"version\""},
  };
  for (const Case& c : cases) {
    // entries starts with one element, so the emptiness check shows that a failure clears the
    // vector rather than keeping old contents.
    std::vector<PluginCatalogEntry> entries(1);
    std::string error;
    EXPECT_FALSE(PluginRepo::parseIndex(c.text, entries, error)) << c.text;
    EXPECT_EQ(error, c.error) << c.text;
    EXPECT_TRUE(entries.empty()) << "nothing of a partly valid index survives: " << c.text;
  }
}

TEST(CatalogueIndex, KeepsEveryValueAndTheRulesForAbsentMembers) {
  // A valid index with unknown members at the root and in an entry, both ignored. It has a null
  // author and null platforms, which are treated like absent members. The digest is in upper case.
  // It also repeats the id "a".
  const std::string text = R"({"schemaVersion":1,"extra":true,"plugins":[
    {"id":"a","name":"A","version":"2.0","author":null,"licence":"","summary":"s","description":"d",
     "homepage":"https://a","legalNotice":"n","minSupportedVersion":"1.5","abiVersion":3,"unknown":[],
     "platforms":[{"os":"Linux","arch":"X64","file":"a.so","url":"HTTPS://h/a.so","sha256":")" +
                           std::string(64, 'F') + R"(","sizeBytes":1234}]},
    {"id":"a","name":"B","version":"1","abiVersion":2,"platforms":null},
    {"id":"c","name":"C","version":"1"}]})";
  std::vector<PluginCatalogEntry> entries;
  std::string error = "stale";
  ASSERT_TRUE(PluginRepo::parseIndex(text, entries, error)) << error;
  EXPECT_TRUE(error.empty());
  // Entries with a repeated id are both kept; nothing is removed by id.
  ASSERT_EQ(entries.size(), 3u) << "repeated ids stay";
  const PluginCatalogEntry& a = entries[0];
  EXPECT_EQ(a.author, "");
  EXPECT_EQ(a.licence, "");
  EXPECT_EQ(a.summary, "s");
  EXPECT_EQ(a.description, "d");
  EXPECT_EQ(a.homepage, "https://a");
  EXPECT_EQ(a.legalNotice, "n");
  EXPECT_EQ(a.minSupportedVersion, "1.5");
  EXPECT_EQ(a.abiVersion, 3u);
  // Here abiVersion 3 counts as compatible, while 2 and an absent value (read as 0) do not.
  EXPECT_TRUE(a.abiCompatible);
  ASSERT_EQ(a.builds.size(), 1u);
  EXPECT_EQ(a.builds[0].sha256, std::string(64, 'f')) << "stored in lower case";
  EXPECT_EQ(a.builds[0].sizeBytes, 1234u);
  // The url is kept exactly as written; only the scheme test ignores case.
  EXPECT_EQ(a.builds[0].url, "HTTPS://h/a.so");
  EXPECT_FALSE(entries[1].abiCompatible);
  EXPECT_TRUE(entries[1].builds.empty());
  EXPECT_EQ(entries[2].abiVersion, 0u);
  EXPECT_FALSE(entries[2].abiCompatible);

  // A later successful parse replaces the earlier three entries, so an empty plugins array leaves
  // an empty vector.
  EXPECT_TRUE(PluginRepo::parseIndex(R"({"schemaVersion":1,"plugins":[]})", entries, error));
  EXPECT_TRUE(entries.empty());
}

TEST(CatalogueIndex, FindPlatformBuildTakesTheFirstFitIgnoringCase) {
  PluginCatalogEntry entry;
  // These rows expect the test to run on linux x64. The windows build is skipped, and the first
  // case-insensitive match wins over the later exact-case one.
  entry.builds = {{"windows", "x64", "w.so", "", "", 0},
                  {"LINUX", "X64", "first.so", "", "", 0},
                  {"linux", "x64", "second.so", "", "", 0}};
  ASSERT_NE(findPlatformBuild(entry), nullptr);
  EXPECT_EQ(findPlatformBuild(entry)->file, "first.so");
  // An arm64 build and an os of "linux " with a trailing space both fail to match, so the result
  // is nullptr.
  entry.builds = {{"linux", "arm64", "a.so", "", "", 0}, {"linux ", "x64", "b.so", "", "", 0}};
  EXPECT_EQ(findPlatformBuild(entry), nullptr) << "no trimming, no other architecture";
}

// The example that the publishers' page shows must stay a catalogue this program installs from.
TEST(CatalogueIndex, PublishersExampleIsInstallableHere) {
  const std::string page = testkit::readFile(std::string(SELVANE_SOURCE_DIR) + "/docs/catalogue.md");
  // The first ```json fence is the example. start + 8 skips the eight characters of "```json\n",
  // and the closing fence is searched for after it.
  const std::size_t start = page.find("```json\n");
  ASSERT_NE(start, std::string::npos);
  const std::size_t end = page.find("```", start + 8);
  ASSERT_NE(end, std::string::npos);
  std::vector<PluginCatalogEntry> entries;
  std::string error;
  ASSERT_TRUE(PluginRepo::parseIndex(page.substr(start + 8, end - start - 8), entries, error)) << error;
  ASSERT_EQ(entries.size(), 1u);
  EXPECT_TRUE(entries[0].abiCompatible);
  EXPECT_FALSE(entries[0].licence.empty());
  const PluginBuild* build = findPlatformBuild(entries[0]);
  ASSERT_NE(build, nullptr);
  std::string file;
  // The build's file name from the example must also pass the file-name check that installing
  // applies.
  EXPECT_TRUE(PluginRepo::validateFileName(build->file, file, error)) << error;
}

TEST(CatalogueIndex, LocalFileLimitAndFailures) {
  ScopedTempDir dir;
  std::string valid = R"({"schemaVersion":1,"plugins":[]})";
  // Space padding is valid JSON whitespace, so the file is exactly kCatalogueFileMaxBytes
  // (4194304, as the error below shows) and still parses. One more space puts it over the limit.
  valid.resize(kCatalogueFileMaxBytes, ' ');
  ASSERT_TRUE(testkit::writeFile(dir.file("index.json"), valid));
  std::vector<PluginCatalogEntry> entries;
  std::string error;
  EXPECT_TRUE(readCatalogueFile(dir.file("index.json"), entries, error)) << error;

  ASSERT_TRUE(testkit::writeFile(dir.file("big.json"), valid + " "));
  EXPECT_FALSE(readCatalogueFile(dir.file("big.json"), entries, error));
  EXPECT_EQ(error, "the catalogue file \"" + dir.file("big.json") + "\" is larger than the 4194304-byte limit");

  EXPECT_FALSE(readCatalogueFile(dir.file("none.json"), entries, error));
  // For a missing file, the error quotes the path and adds the system's error text.
  EXPECT_EQ(error, "cannot read the catalogue file \"" + dir.file("none.json") + "\": No such file or directory");

  ASSERT_TRUE(testkit::writeFile(dir.file("bad.json"), "{"));
  EXPECT_FALSE(readCatalogueFile(dir.file("bad.json"), entries, error));
  EXPECT_EQ(error, "plugin index: not valid JSON");
}

TEST(CatalogueIndex, FetchFillsEntriesAndAFailureEmptiesThem) {
  LoopbackHttps https;
  https.server.route("/index.json", TestResponse::text(indexWith(kEntry)));
  https.server.route("/gone.json", TestResponse::text("", 404));
  PluginRepo repo;
  std::string error;
  ASSERT_TRUE(repo.fetchIndex(https.server.url("/index.json"), error)) << error;
  ASSERT_EQ(repo.entries.size(), 1u);
  // A completed fetch leaves progress at exactly 1.0.
  EXPECT_EQ(repo.progress.load(), 1.0f);

  // A 404 answer fails the fetch and empties the entries kept from the earlier success.
  EXPECT_FALSE(repo.fetchIndex(https.server.url("/gone.json"), error));
  EXPECT_EQ(error, "the server returned HTTP 404");
  EXPECT_TRUE(repo.entries.empty());

  // A file: URL is refused before any request is made, so the server's request count is unchanged.
  const std::size_t before = https.server.requestCount();
  EXPECT_FALSE(repo.fetchIndex("file:///tmp/index.json", error));
  EXPECT_EQ(error, "refusing a non-https catalogue URL: \"file:///tmp/index.json\"");
  EXPECT_EQ(https.server.requestCount(), before);
}

}  // namespace
}  // namespace selvane::core
