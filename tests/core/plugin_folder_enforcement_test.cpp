// The plugins folder before a load: disabled files get their names back or are dropped when a
// newer file took the name, and blocked builds are disabled.
#include "core/plugin_folder_enforcement.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "tests/support/scoped_temp_dir.h"

namespace selvane::core {
namespace {

namespace fs = std::filesystem;
using testkit::ScopedTempDir;
using testkit::readFile;
using testkit::writeFile;

TEST(PluginFolderEnforcement, CleanupReEnablesOrDropsDisabledFiles) {
  ScopedTempDir dir;
  writeFile(dir.file("a.so.disabled"), "old a");               // name free: re-enabled
  writeFile(dir.file("b.so.disabled"), "old b");               // newer b.so present: deleted
  writeFile(dir.file("b.so"), "new b");
  writeFile(dir.file("C.SO.DISABLED"), "c");                   // suffix is case-sensitive
  writeFile(dir.file("x.disabled"), "x");                      // x is no plugin file name
  std::string error = "stale";
  EXPECT_TRUE(cleanupSupersededPlugins(dir.path(), error));
  EXPECT_EQ(error, "");
  EXPECT_EQ(readFile(dir.file("a.so")), "old a");
  EXPECT_FALSE(fs::exists(dir.file("a.so.disabled")));
  EXPECT_EQ(readFile(dir.file("b.so")), "new b");
  EXPECT_FALSE(fs::exists(dir.file("b.so.disabled")));
  EXPECT_TRUE(fs::exists(dir.file("C.SO.DISABLED")));
  EXPECT_TRUE(fs::exists(dir.file("x.disabled")));
  EXPECT_TRUE(cleanupSupersededPlugins(dir.file("missing"), error));
}

QuarantineEntry blocked(const std::string& file) {
  QuarantineEntry e;
  e.record.file = file;
  return e;
}

TEST(PluginFolderEnforcement, QuarantineDisablesPresentFilesAndSkipsTheRest) {
  ScopedTempDir dir;
  writeFile(dir.file("old.so"), "old");
  writeFile(dir.file("old.so.disabled"), "older");  // replaced by the newly disabled file
  std::string error;
  EXPECT_TRUE(quarantineOutdatedPlugins(
      dir.path(), {blocked("gone.so"), blocked("../escape.so"), blocked("old.so")}, error));
  EXPECT_EQ(error, "");
  EXPECT_FALSE(fs::exists(dir.file("old.so")));
  EXPECT_EQ(readFile(dir.file("old.so.disabled")), "old");
}

TEST(PluginFolderEnforcement, AFailedDisableStopsTheLoadWithItsText) {
  ScopedTempDir dir;
  writeFile(dir.file("first.so"), "1");
  writeFile(dir.file("later.so"), "2");
  // A non-empty folder under the disabled name can be neither removed nor replaced.
  fs::create_directories(dir.file("first.so.disabled/keep"));
  std::string error;
  EXPECT_FALSE(quarantineOutdatedPlugins(dir.path(), {blocked("first.so"), blocked("later.so")}, error));
  EXPECT_EQ(error.rfind("\"first.so\" is out of date but could not be disabled (", 0), 0u) << error;
  EXPECT_NE(error.find("), so NO plugins were loaded this time."), std::string::npos) << error;
  EXPECT_TRUE(fs::exists(dir.file("later.so")));  // later entries untouched
}

}  // namespace
}  // namespace selvane::core
