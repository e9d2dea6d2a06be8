#pragma once
// Which folder plugins are loaded from (and the store installs into): "plugins" beside the
// program when the program may write there, else a per-user folder.
#include <string>

namespace selvane::core {

// Everything the choice depends on, so it can be decided (and tested) without the system.
struct PluginsFolderInputs {
  std::string exePluginsDir;  // "plugins" beside the executable; empty when its path is unknown
  bool exeDirWritable = false;
  std::string localAppData;  // LOCALAPPDATA
  std::string appData;       // APPDATA
  std::string xdgDataHome;   // XDG_DATA_HOME
  std::string home;          // HOME
};

struct PluginsFolderChoice {
  std::string folder;   // empty: no plugins are loaded
  std::string problem;  // why folder is empty
};

// The exe folder when writable; else <LOCALAPPDATA or APPDATA>/orbalt/plugins; with neither
// set, <XDG_DATA_HOME or HOME/.local/share>/orbalt/plugins; with no user folder at all, the exe
// folder. When the executable's own path is unknown nothing is chosen: a folder relative to
// wherever the program was started from could hold anything.
PluginsFolderChoice choosePluginsFolder(const PluginsFolderInputs& in);

// "plugins" beside the executable; empty when the executable's path cannot be read.
std::string exePluginsFolder();

// The write probe: an existing folder is probed itself; a missing one through its parent (or
// "."), so a folder that could still be created counts as writable. Empty: not writable.
bool isFolderWritable(const std::string& dir);

// The choice for this process (environment, executable path, write probe). Does not create it.
PluginsFolderChoice pluginsFolderChoice();
std::string pluginsFolder();

}  // namespace selvane::core
