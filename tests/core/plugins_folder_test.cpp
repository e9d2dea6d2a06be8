// Where plugins come from: the folder choice as a table, and the write probe.
#include "core/plugins_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>

#include "platform/write_probe.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::core {
namespace {

namespace fs = std::filesystem;

// Order traced from the table: the program's folder if writable, else LOCALAPPDATA, APPDATA,
// XDG_DATA_HOME, then HOME under ".local/share", each with the app folder name and "plugins"
// appended. With no user folder, the program's folder is used even though it is not writable. An
// unknown program path gives no folder.
TEST(PluginsFolder, ChoiceTable) {
  const struct {
    const char* what;
    PluginsFolderInputs in;
    const char* folder;
  } cases[] = {
      {"writable beside the program", {"/opt/o/plugins", true, "/l", "/a", "/x", "/h"}, "/opt/o/plugins"},
      {"LOCALAPPDATA first", {"/opt/o/plugins", false, "/l", "/a", "/x", "/h"}, "/l/orbalt/plugins"},
      {"then APPDATA", {"/opt/o/plugins", false, "", "/a", "/x", "/h"}, "/a/orbalt/plugins"},
      {"then XDG_DATA_HOME", {"/opt/o/plugins", false, "", "", "/x", "/h"}, "/x/orbalt/plugins"},
      {"then HOME", {"/opt/o/plugins", false, "", "", "", "/h"}, "/h/.local/share/orbalt/plugins"},
      {"no user folder at all", {"/opt/o/plugins", false, "", "", "", ""}, "/opt/o/plugins"},
      {"program path unknown", {"", true, "/l", "/a", "/x", "/h"}, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    PluginsFolderChoice choice = choosePluginsFolder(c.in);
    EXPECT_EQ(choice.folder, c.folder);
    // A problem text is reported exactly when no folder is chosen.
    EXPECT_EQ(choice.problem.empty(), c.folder[0] != '\0');
  }
}

TEST(PluginsFolder, ExecutableFolderIsTheDefault) {
  std::string exe = exePluginsFolder();
  EXPECT_EQ(fs::path(exe).filename(), "plugins");
  // /proc/self/exe resolves to the running test binary, so the default is "plugins" beside it.
  EXPECT_EQ(fs::path(exe).parent_path(), fs::canonical("/proc/self/exe").parent_path());
}

// An empty path fails. An existing folder, or a missing one whose parent exists, counts as
// writable. A missing parent fails. Afterwards the temporary folder must still be empty.
TEST(PluginsFolder, WriteProbeLeavesNothingAndFollowsNoLink) {
  testkit::ScopedTempDir dir;
  EXPECT_FALSE(isFolderWritable(""));
  EXPECT_TRUE(isFolderWritable(dir.path()));
  EXPECT_TRUE(isFolderWritable(dir.file("plugins")));  // could still be created
  EXPECT_FALSE(isFolderWritable(dir.file("missing/plugins")));
  EXPECT_TRUE(fs::is_empty(dir.path()));

  // A link planted under the probe's name is removed, not written through.
  fs::create_directory(dir.file("folder"));
  // The probe file is named after the process id, so the link is planted at exactly the name the
  // probe will use.
  std::string probe = dir.file("folder/.orbalt-write-probe.") + std::to_string(::getpid());
  fs::create_symlink(dir.file("target"), probe);
  EXPECT_TRUE(platform::probeWritableFolder(dir.file("folder")));
  EXPECT_FALSE(fs::exists(dir.file("target")));
  // symlink_status checks the link itself: it must be gone, and its target must never have been
  // created.
  EXPECT_FALSE(fs::exists(fs::symlink_status(probe)));
}

}  // namespace
}  // namespace selvane::core
