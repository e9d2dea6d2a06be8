// Whether a catalogue entry counts as installed.
#include "core/catalogue_installed.h"

#include <gtest/gtest.h>

namespace selvane::core {
namespace {

// Builds a catalogue entry with a single x64 build for the given OS and file name.
PluginCatalogEntry entryWithBuild(const std::string& os, const std::string& file) {
  PluginCatalogEntry e;
  PluginBuild b;
  b.os = os;
  b.arch = "x64";
  b.file = file;
  e.builds.push_back(b);
  return e;
}

TEST(CatalogueInstalled, MatchesHostFilesAndPresentManifestRecordsIgnoringCase) {
  // Only the file name part of a loaded plugin's path is compared, with its case ignored.
  LoadedPlugin rejected;  // loaded or not, a file in the folder counts
  rejected.path = "/p/foo.SO";
  ManifestRecord recorded;
  recorded.file = "BAR.so";
  ManifestRecord missing;
  missing.file = "gone.so";
  missing.fileMissing = true;

  EXPECT_TRUE(isCatalogueEntryInstalled(entryWithBuild("linux", "Foo.so"), {rejected}, {}));
  EXPECT_TRUE(isCatalogueEntryInstalled(entryWithBuild("Linux", "bar.so"), {}, {recorded}));
  // A manifest record flagged as missing does not count, even though its name matches.
  EXPECT_FALSE(isCatalogueEntryInstalled(entryWithBuild("linux", "gone.so"), {}, {missing}));
  // A build for another OS does not count here, although its file name matches.
  EXPECT_FALSE(isCatalogueEntryInstalled(entryWithBuild("windows", "foo.so"), {rejected}, {}));
  // A build file name with a path component never matches a bare file name.
  EXPECT_FALSE(isCatalogueEntryInstalled(entryWithBuild("linux", "../foo.so"), {rejected}, {}));
  // An entry with no builds is never installed.
  EXPECT_FALSE(isCatalogueEntryInstalled(PluginCatalogEntry{}, {rejected}, {recorded}));
}

}  // namespace
}  // namespace selvane::core
