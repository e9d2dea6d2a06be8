// The pure parts of the vendor-module discovery: candidates, probing and path lists.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <set>

#include "source/soapy_vendor_roots.h"

using namespace selvane::source;

namespace {

// Names missing from the map read as an empty string, so an unset variable and one set to "" look
// the same to the code under test.
std::function<std::string(const char*)> fakeEnv(std::map<std::string, std::string> vars) {
  // The map is captured by copy, so the returned lookup stays valid after the argument is gone.
  return [vars](const char* name) {
    auto it = vars.find(name);
    return it == vars.end() ? std::string() : it->second;
  };
}

std::function<bool(const std::string&)> folders(std::set<std::string> existing) {
  // Only exact strings in the set count as existing folders, so a probed path must match byte for
  // byte.
  return [existing](const std::string& p) { return existing.count(p) != 0; };
}

// The fourth field is always r + "/lib"; for example root("x", "/ra", "A") gives {"x", "/ra", "A",
// "/ra/lib"}.
VendorRoot root(const std::string& label, const std::string& r, const std::string& moduleDir) {
  return {label, r, moduleDir, r + "/lib"};
}

}  // namespace

// At most one slash is placed between the parts: "/usr/" + "lib" gives "/usr/lib", an empty base
// gives the leaf alone, and an empty leaf still gets a trailing slash.
TEST(SoapyPaths, JoinPath) {
  struct Case {
    const char* base;
    const char* leaf;
    const char* joined;
  } cases[] = {
      {"", "lib", "lib"},          {"/usr", "lib", "/usr/lib"},
      {"/usr/", "lib", "/usr/lib"}, {"/", "usr", "/usr"},
      {"a", "", "a/"},             {"rel/dir", "SoapySDR", "rel/dir/SoapySDR"},
  };
  for (const Case& c : cases) EXPECT_EQ(joinPath(c.base, c.leaf), c.joined) << c.base << " + " << c.leaf;
}

// No normalisation is done: case, a trailing slash, a doubled slash and a backslash all make two
// paths differ.
TEST(SoapyPaths, SamePathComparesExactBytes) {
  struct Case {
    const char* a;
    const char* b;
    bool same;
  } cases[] = {
      {"/opt/sdr", "/opt/sdr", true},
      {"/opt/SDR", "/opt/sdr", false},  // file names are case-sensitive here
      {"/opt/sdr/", "/opt/sdr", false},
      {"/opt//sdr", "/opt/sdr", false},
      {"/opt\\sdr", "/opt/sdr", false},  // a backslash is part of a name
      {"", "", true},
      {"/a", "/ab", false},
  };
  for (const Case& c : cases) EXPECT_EQ(samePath(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

// The merged text is built from each root's third field, keeps the existing text unchanged, adds
// no second separator after a trailing one, and is empty when every folder is already listed.
TEST(SoapyPaths, MergePathList) {
  const std::vector<VendorRoot> ab = {root("x", "/ra", "A"), root("y", "/rb", "B")};
  const std::vector<VendorRoot> a = {root("x", "/ra", "A")};
  struct Case {
    std::string existing;
    std::vector<VendorRoot> roots;
    std::string merged;
  } cases[] = {
      {"", ab, "A:B"},
      {"X:", ab, "X:A:B"},
      {"X", ab, "X:A:B"},
      {"a::b", a, "a::b:A"},        // existing text kept byte for byte
      {"A", a, ""},                 // nothing to add: leave the variable alone
      {"::A::", a, ""},
      {"B:A", ab, ""},
      {"A", ab, "A:B"},
      {"a", a, "a:A"},              // case matters
      {"X", {}, ""},
      {"", {root("x", "/ra", "A"), root("y", "/rb", "A")}, "A"},  // same folder added once
  };
  for (const Case& c : cases)
    EXPECT_EQ(mergePathList(c.existing, c.roots, ':'), c.merged) << "existing '" << c.existing << "'";
  // The separator is a parameter; ';' follows the same rules as ':'.
  EXPECT_EQ(mergePathList("X;", ab, ';'), "X;A;B");
}

// The expected order is SOAPY_SDR_ROOT, then the fixed /usr/local and /usr, then the HOME-based
// radioconda and miniforge3 folders, then CONDA_PREFIX.
TEST(SoapyPaths, CandidatesInSearchOrder) {
  std::vector<RootCandidate> all = vendorRootCandidates(fakeEnv(
      {{"SOAPY_SDR_ROOT", "/opt/soapy"}, {"HOME", "/home/u"}, {"CONDA_PREFIX", "/home/u/env"}}));
  std::vector<RootCandidate> expected = {
      {"SOAPY_SDR_ROOT", "/opt/soapy"},      {"local build", "/usr/local"},
      {"distribution", "/usr"},              {"radioconda", "/home/u/radioconda"},
      {"miniforge", "/home/u/miniforge3"},   {"conda environment", "/home/u/env"},
  };
  EXPECT_EQ(all, expected);

  // Unset or empty variables skip their candidates; the fixed system roots always remain.
  std::vector<RootCandidate> bare = vendorRootCandidates(fakeEnv({{"SOAPY_SDR_ROOT", ""}}));
  std::vector<RootCandidate> system = {{"local build", "/usr/local"}, {"distribution", "/usr"}};
  EXPECT_EQ(bare, system);

  // The lookup is called without a prior emptiness check, so an empty std::function throws
  // std::bad_function_call out of vendorRootCandidates.
  EXPECT_THROW(vendorRootCandidates(std::function<std::string(const char*)>()),
               std::bad_function_call);

  std::vector<RootCandidate> list;
  // An empty path adds nothing; a non-empty one is appended.
  addRootCandidate(list, "x", "");
  EXPECT_TRUE(list.empty());
  addRootCandidate(list, "x", "/p");
  EXPECT_EQ(list.size(), 1u);
}

TEST(SoapyPaths, ProbeKeepsRootsWhoseModuleFolderExists) {
  const std::vector<RootCandidate> candidates = {
      {"SOAPY_SDR_ROOT", "/opt/soapy"},        // plain lib layout
      {"distribution", "/usr"},                // multiarch layout
      {"radioconda", "/home/u/radioconda"},    // modules only for another ABI
      {"miniforge", "/home/u/miniforge3"},     // nothing at all
      {"conda environment", "/home/u/radioconda"},  // same folder as an earlier root
  };
  // A root is kept only when a modules folder named with the given version exists; radioconda has
  // modules0.7 only, so it is dropped for "0.8".
  const std::vector<VendorRoot> roots = probeVendorRoots(
      candidates, "0.8",
      folders({"/opt/soapy/lib/SoapySDR/modules0.8",
               "/usr/lib/x86_64-linux-gnu/SoapySDR/modules0.8",
               "/usr/lib/SoapySDR/modules0.8",  // the multiarch folder wins
               "/home/u/radioconda/lib/SoapySDR/modules0.7"}));
  // The expected fourth field stays root + "/lib" even when the multiarch module folder was
  // picked.
  const std::vector<VendorRoot> expected = {
      root("SOAPY_SDR_ROOT", "/opt/soapy", "/opt/soapy/lib/SoapySDR/modules0.8"),
      root("distribution", "/usr", "/usr/lib/x86_64-linux-gnu/SoapySDR/modules0.8"),
  };
  EXPECT_EQ(roots, expected);

  // Two candidates with one module folder give one root, labelled by the first.
  const std::vector<VendorRoot> dup = probeVendorRoots(
      {{"radioconda", "/home/u/radioconda"}, {"conda environment", "/home/u/radioconda"}}, "0.8",
      folders({"/home/u/radioconda/lib/SoapySDR/modules0.8"}));
  ASSERT_EQ(dup.size(), 1u);
  EXPECT_EQ(dup[0].label, "radioconda");
}

TEST(SoapyPaths, DefaultFolderTestNeverThrows) {
  const std::string here = std::filesystem::temp_directory_path().string();
  EXPECT_TRUE(isDirectoryPredicate(here));
  EXPECT_FALSE(isDirectoryPredicate(here + "/no-such-folder-for-selvane"));
  EXPECT_FALSE(isDirectoryPredicate(""));
  // 5000 characters exceed the name length limit; the predicate returns false here instead of
  // throwing.
  EXPECT_FALSE(isDirectoryPredicate(std::string(5000, 'x')));  // name too long
  // The predicate converts to the same std::function type that folders() builds for
  // probeVendorRoots.
  std::function<bool(const std::string&)> asFunction = isDirectoryPredicate;
  EXPECT_TRUE(asFunction(here));
}
