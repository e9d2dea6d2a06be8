/*
 * Tests BandPlan: loading a folder of JSON plan files, parsing a single file, sorting segments,
 * finding the segment at a frequency and picking the segments visible in a range. It also tests
 * the colour chosen for each service, then checks the plans shipped under resources/bandplans.
 * Temporary folders come from ScopedTempDir, and the helpers build segments and reduce lists to
 * names so expectations compare plain string vectors.
 */
#include "app/band_plan.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <limits>
#include <nlohmann/json.hpp>

#include "tests/support/scoped_temp_dir.h"

namespace selvane::app {
namespace {

using selvane::testkit::readFile;
using selvane::testkit::ScopedTempDir;
using selvane::testkit::writeFile;

// Sets only the range and the name; all other fields keep their defaults.
BandSegment seg(double lo, double hi, const std::string& name) {
  BandSegment s;
  s.startHz = lo;
  s.endHz = hi;
  s.name = name;
  return s;
}

std::vector<std::string> segmentNames(const std::vector<BandSegment>& segments) {
  std::vector<std::string> out;
  for (const BandSegment& s : segments) out.push_back(s.name);
  return out;
}

// Overload for the pointer lists that visibleSegments returns.
std::vector<std::string> segmentNames(const std::vector<const BandSegment*>& segments) {
  std::vector<std::string> out;
  for (const BandSegment* s : segments) out.push_back(s->name);
  return out;
}

// Only regular entries ending in .json load, in any case: "C.JSON" loads, while ".bak", ".txt" and
// the folder "sub.json" do not. A link loads again under its own stem. The plan name joins each
// file's "name", or its stem when that is absent, with " + ". Segments sort by start and then
// wider first, so both "low" come first and "wide" leads the 100 Hz group.
TEST(BandPlanLoad, FilesMergeInPathOrder) {
  ScopedTempDir dir;
  writeFile(dir.file("b.json"),
            R"({"name": "Second", "bands": [{"start": 100, "end": 200, "name": "from b"}]})");
  writeFile(dir.file("a.json"), R"({"bands": [{"start": 100, "end": 200, "name": "from a"},
                                          {"start": 50, "end": 60, "name": "low"}]})");
  writeFile(dir.file("C.JSON"), R"({"name": "Upper", "bands": [{"start": 100, "end": 300, "name": "wide"}]})");
  writeFile(dir.file("plan.json.bak"), R"({"bands": [{"start": 1, "end": 2, "name": "backup"}]})");
  writeFile(dir.file("notes.txt"), "not a plan");
  std::filesystem::create_directory(dir.file("sub.json"));
  std::filesystem::create_symlink(dir.file("a.json"), dir.file("d.json"));  // links are followed

  BandPlan plan;
  std::string error;
  ASSERT_TRUE(plan.loadFolder(dir.path(), error)) << error;
  EXPECT_EQ(error, "");
  // Byte order puts the upper-case C.JSON first.
  EXPECT_EQ(plan.name, "Upper + a + Second + d");
  EXPECT_EQ(segmentNames(plan.segments),
            (std::vector<std::string>{"low", "low", "wide", "from a", "from b", "from a"}));
}

TEST(BandPlanLoad, BadFileKeepsPreviousPlan) {
  ScopedTempDir good;
  writeFile(good.file("eu.json"), R"({"bands": [{"start": 87.5e6, "end": 108e6, "name": "FM", "service": "broadcast"}]})");
  BandPlan plan;
  std::string error;
  ASSERT_TRUE(plan.loadFolder(good.path(), error)) << error;
  ASSERT_EQ(plan.name, "eu");

  struct Bad {
    const char* content;
    const char* message;  // %s = file path
  };
  for (const Bad& bad : {Bad{"{\"bands\": [", "band plan: \"%s\" is not valid JSON"},
                         Bad{"[]", "band plan: root of \"%s\" is not a JSON object"},
                         Bad{"{\"bands\": {}}", "band plan: \"bands\" in \"%s\" is not an array"}}) {
    ScopedTempDir dir;
    writeFile(dir.file("a.json"), R"({"bands": [{"start": 1, "end": 2}]})");
    writeFile(dir.file("b.json"), bad.content);
    writeFile(dir.file("c.json"), R"({"bands": [{"start": 3, "end": 4}]})");
    std::string expected = bad.message;
    // Puts the temporary file path in place of %s to form the exact expected message.
    expected.replace(expected.find("%s"), 2, dir.file("b.json"));
    EXPECT_FALSE(plan.loadFolder(dir.path(), error));
    EXPECT_EQ(error, expected);
    EXPECT_EQ(plan.name, "eu");
    ASSERT_EQ(plan.segments.size(), 1u);
    EXPECT_EQ(plan.segments[0].name, "FM");
  }

  EXPECT_FALSE(plan.loadFolder(good.file("missing"), error));
  EXPECT_EQ(error, "band plan: \"" + (good.file("missing")) + "\" is not a directory");
  EXPECT_FALSE(plan.loadFolder(good.file("eu.json"), error));
  EXPECT_EQ(error, "band plan: \"" + (good.file("eu.json")) + "\" is not a directory");
  EXPECT_EQ(plan.name, "eu");
}

// A folder with no plan files still succeeds, replacing the old content with an empty plan and an
// empty name.
TEST(BandPlanLoad, EmptyFolderGivesEmptyPlan) {
  ScopedTempDir dir;
  writeFile(dir.file("readme.txt"), "nothing here");
  BandPlan plan;
  plan.segments.push_back(seg(1, 2, "old"));
  plan.name = "old";
  std::string error;
  ASSERT_TRUE(plan.loadFolder(dir.path(), error)) << error;
  EXPECT_TRUE(plan.segments.empty());
  EXPECT_EQ(plan.name, "");
}

TEST(BandPlanParse, InvalidBandsAreDroppedSilently) {
  ScopedTempDir dir;
  const std::string path = dir.file("eu.json");
  writeFile(path, R"({"name": 7, "bands": [
      {"start": 10, "end": 10, "name": "empty"},
      {"start": 20, "end": 10, "name": "reversed"},
      {"start": "10", "end": 20, "name": "string start"},
      {"start": 10, "name": "no end"},
      {"end": 10, "name": "no start"},
      [10, 20],
      {"start": 10, "end": 20, "name": 3, "service": "amateur"},
      {"start": 30, "end": 1e400, "name": "infinite"},
      {"start": 0, "end": 5e9, "name": "big", "service": "Amateur"}
  ]})");
  BandPlan into;
  std::string name, error;
  // 1e400 is not representable: the parser refuses the whole file.
  EXPECT_FALSE(BandPlan::parseFile(path, into, name, error));
  EXPECT_EQ(error, "band plan: \"" + path + "\" is not valid JSON");

  // Of the remaining bands, the empty range, the reversed range, the string start, the missing
  // start or end and the bare array are dropped. A name that is not a string becomes "". The
  // service keeps its case, and "Amateur" gets the same colour as an unknown service.
  writeFile(path, R"({"name": 7, "bands": [
      {"start": 10, "end": 10, "name": "empty"},
      {"start": 20, "end": 10, "name": "reversed"},
      {"start": "10", "end": 20, "name": "string start"},
      {"start": 10, "name": "no end"},
      {"end": 10, "name": "no start"},
      [10, 20],
      {"start": 10, "end": 20, "name": 3, "service": "amateur"},
      {"start": 0, "end": 5e9, "name": "big", "service": "Amateur"}
  ]})");
  ASSERT_TRUE(BandPlan::parseFile(path, into, name, error)) << error;
  EXPECT_EQ(name, "eu");  // a name that is not a string is ignored
  ASSERT_EQ(into.segments.size(), 2u);
  EXPECT_EQ(into.segments[0].name, "");
  EXPECT_EQ(into.segments[0].service, "amateur");
  EXPECT_EQ(into.segments[0].colour, 0x56B4E960u);
  EXPECT_EQ(into.segments[1].name, "big");
  EXPECT_EQ(into.segments[1].colour, 0x9E9E9E60u);

  // Appends, unsorted, and a file without bands adds none.
  writeFile(dir.file("more.json"), R"({"name": "More"})");
  // The name output is overwritten by each call, here with "More".
  ASSERT_TRUE(BandPlan::parseFile(dir.file("more.json"), into, name, error));
  EXPECT_EQ(name, "More");
  EXPECT_EQ(into.segments.size(), 2u);
}

// A missing file and a folder both fail at opening, with the same message.
TEST(BandPlanParse, UnreadablePathsGiveCannotOpen) {
  ScopedTempDir dir;
  BandPlan into;
  std::string name, error;
  for (const std::string& path : {dir.file("missing.json"), dir.path()}) {
    EXPECT_FALSE(BandPlan::parseFile(path, into, name, error));
    EXPECT_EQ(error, "band plan: cannot open \"" + path + "\" for reading");
  }
}

// Ties on start put the wider segment first, and exact ties keep load order: "wide" before
// "wide2", and "narrow" before "narrow2".
TEST(BandPlanOrder, SortStartThenWiderFirstThenLoadOrder) {
  BandPlan plan;
  plan.segments = {seg(100, 150, "narrow"), seg(50, 60, "low"),  seg(100, 200, "wide"),
                   seg(100, 150, "narrow2"), seg(100, 200, "wide2")};
  plan.sortSegments();
  EXPECT_EQ(segmentNames(plan.segments),
            (std::vector<std::string>{"low", "wide", "wide2", "narrow", "narrow2"}));
}

// at returns the narrowest segment whose closed range holds the frequency. 160 lies in wide (width
// 100) and mid (50), not narrow, so mid wins. 150 lies in narrow and mid, both 50 wide, and narrow
// comes first after sorting. 375 lies in first and second, both 100 wide, so the first stored
// wins.
TEST(BandPlanAt, NarrowestHoldingSegmentWithEdgesIncluded) {
  BandPlan plan;
  plan.segments = {seg(100, 200, "wide"), seg(100, 150, "narrow"), seg(140, 190, "mid"),
                   seg(300, 400, "first"), seg(350, 450, "second")};
  plan.sortSegments();
  EXPECT_EQ(plan.at(120)->name, "narrow");
  EXPECT_EQ(plan.at(200)->name, "wide");
  EXPECT_EQ(plan.at(100)->name, "narrow");
  EXPECT_EQ(plan.at(150)->name, "narrow");
  EXPECT_EQ(plan.at(160)->name, "mid");
  EXPECT_EQ(plan.at(375)->name, "first");  // equal widths: the first stored
  EXPECT_EQ(plan.at(99.999), nullptr);
  EXPECT_EQ(plan.at(250), nullptr);
  EXPECT_EQ(plan.at(std::numeric_limits<double>::quiet_NaN()), nullptr);
  EXPECT_EQ(plan.at(std::numeric_limits<double>::infinity()), nullptr);
  EXPECT_EQ(BandPlan().at(100), nullptr);
}

// visibleSegments keeps segments that overlap the open range, in stored order. For 200 to 300, a
// ends at 200 and c starts at 300, so only b counts. An empty, reversed or NaN range gives
// nothing.
TEST(BandPlanVisible, OverlapOnlyAndStoredOrder) {
  BandPlan plan;
  plan.segments = {seg(100, 200, "a"), seg(150, 250, "b"), seg(300, 400, "c")};
  EXPECT_EQ(segmentNames(plan.visibleSegments(200, 300)), (std::vector<std::string>{"b"}));
  EXPECT_TRUE(plan.visibleSegments(300, 200).empty());
  EXPECT_TRUE(plan.visibleSegments(150, 150).empty());
  EXPECT_TRUE(plan.visibleSegments(400, 500).empty());
  EXPECT_EQ(segmentNames(plan.visibleSegments(0, 1000)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_EQ(segmentNames(plan.visibleSegments(199, 301)), (std::vector<std::string>{"a", "b", "c"}));
  EXPECT_TRUE(plan.visibleSegments(std::numeric_limits<double>::quiet_NaN(), 500).empty());
}

// The service lookup is exact: a different case or a trailing space gets the same fallback colour
// as an empty or unknown service.
TEST(BandColor, ServiceTable) {
  const std::vector<std::pair<std::string, std::uint32_t>> table = {
      {"broadcast", 0xE69F0060u}, {"amateur", 0x56B4E960u}, {"aviation", 0x009E7360u},
      {"marine", 0x0072B260u},    {"mobile", 0xD55E0060u},  {"satellite", 0xCC79A760u},
      {"ism", 0xF0E44260u},       {"", 0x9E9E9E60u},        {"Amateur", 0x9E9E9E60u},
      {"other", 0x9E9E9E60u},     {"ism ", 0x9E9E9E60u},
  };
  for (const auto& [service, colour] : table) EXPECT_EQ(bandColor(service), colour) << service;
}

// Every shipped .json file must parse with no band dropped, carry a name, and give each band a
// name and a service. Loading the whole folder must then keep all those bands and cover each
// coloured service.
TEST(ShippedBandPlans, AllFilesParseWithoutDroppedBands) {
  const std::string folder = std::string(SELVANE_SOURCE_DIR) + "/resources/bandplans";
  size_t files = 0, bands = 0;
  for (const auto& e : std::filesystem::directory_iterator(folder)) {
    if (e.path().extension() != ".json") continue;
    ++files;
    BandPlan into;
    std::string name, error;
    ASSERT_TRUE(BandPlan::parseFile(e.path().string(), into, name, error)) << error;
    auto doc = nlohmann::json::parse(readFile(e.path().string()));
    ASSERT_TRUE(doc.contains("bands")) << e.path();
    EXPECT_EQ(into.segments.size(), doc["bands"].size()) << e.path() << ": bands were dropped";
    EXPECT_FALSE(doc.contains("schemaVersion"));
    EXPECT_FALSE(name.empty());
    for (const BandSegment& s : into.segments) {
      EXPECT_FALSE(s.name.empty()) << e.path();
      EXPECT_FALSE(s.service.empty()) << e.path() << " " << s.name;
    }
    bands += into.segments.size();
  }
  EXPECT_GE(files, 4u);

  BandPlan plan;
  std::string error;
  ASSERT_TRUE(plan.loadFolder(folder, error)) << error;
  EXPECT_EQ(plan.segments.size(), bands);
  // Every coloured service appears.
  std::set<std::string> services;
  for (const BandSegment& s : plan.segments) services.insert(s.service);
  for (const char* known : {"broadcast", "amateur", "aviation", "marine", "mobile", "satellite", "ism"}) {
    EXPECT_TRUE(services.count(known)) << known;
  }
  // A few well-known frequencies land in the expected band.
  struct Probe {
    double hz;
    const char* service;
  };
  // Each probe frequency must fall inside some segment, and the segment that at returns must carry
  // the given service.
  for (const Probe& p : {Probe{100e6, "broadcast"}, Probe{14.2e6, "amateur"}, Probe{145.5e6, "amateur"},
                         Probe{121.5e6, "aviation"}, Probe{1090e6, "aviation"},
                         Probe{156.8e6, "marine"}, Probe{27.3e6, "mobile"},
                         Probe{137.1e6, "satellite"}, Probe{433.92e6, "ism"}, Probe{1e6, "broadcast"}}) {
    const BandSegment* s = plan.at(p.hz);
    ASSERT_NE(s, nullptr) << p.hz;
    EXPECT_EQ(s->service, p.service) << p.hz << " -> " << s->name;
  }
}

}  // namespace
}  // namespace selvane::app
