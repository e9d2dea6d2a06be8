/*
 * Works out where plugins live. pluginsFolderChoice gathers the executable's plugins path, a write
 * probe of that path and four environment variables into PluginsFolderInputs. choosePluginsFolder
 * then decides from those inputs alone, without touching the system. pluginsFolder returns only
 * the folder and drops the problem text.
 */
#include "core/plugins_folder.h"

#include <filesystem>
#include <system_error>

#include "platform/folders.h"
#include "platform/write_probe.h"

namespace selvane::core {

namespace fs = std::filesystem;

PluginsFolderChoice choosePluginsFolder(const PluginsFolderInputs& in) {
  if (in.exePluginsDir.empty())
    return {std::string(),
            "the program's own path cannot be read, so there is no plugins folder beside it and "
            "no plugins are loaded"};
  if (in.exeDirWritable) return {in.exePluginsDir, std::string()};
  // LOCALAPPDATA wins over APPDATA, and the XDG and HOME roots are tried only when both are empty.
  // Example: neither set and HOME=/home/u gives /home/u/.local/share/orbalt/plugins.
  std::string root = !in.localAppData.empty() ? in.localAppData : in.appData;
  if (root.empty()) {
    if (!in.xdgDataHome.empty())
      root = in.xdgDataHome;
    else if (!in.home.empty())
      root = (fs::path(in.home) / ".local" / "share").string();
  }
  // With no user root at all, the exe folder is used even though the probe found it not writable.
  if (root.empty()) return {in.exePluginsDir, std::string()};
  return {(fs::path(root) / "orbalt" / "plugins").string(), std::string()};
}

std::string exePluginsFolder() {
  std::string exeDir = platform::executableFolder();
  if (exeDir.empty()) return std::string();
  return (fs::path(exeDir) / "plugins").string();
}

bool isFolderWritable(const std::string& dir) {
  if (dir.empty()) return false;
  std::error_code ec;
  if (fs::is_directory(dir, ec)) return platform::probeWritableFolder(dir);
  fs::path parent = fs::path(dir).parent_path();
  // A bare relative name such as "plugins" has no parent, so the current folder is probed instead.
  std::string probed = parent.empty() ? std::string(".") : parent.string();
  if (!fs::is_directory(probed, ec)) return false;
  return platform::probeWritableFolder(probed);
}

PluginsFolderChoice pluginsFolderChoice() {
  PluginsFolderInputs in;
  in.exePluginsDir = exePluginsFolder();
  in.exeDirWritable = isFolderWritable(in.exePluginsDir);
  in.localAppData = platform::envValue("LOCALAPPDATA");
  in.appData = platform::envValue("APPDATA");
  in.xdgDataHome = platform::envValue("XDG_DATA_HOME");
  in.home = platform::envValue("HOME");
  return choosePluginsFolder(in);
}

std::string pluginsFolder() { return pluginsFolderChoice().folder; }

}  // namespace selvane::core
