#include "core/plugin_bridge.h"

#include <cstdio>

#include "core/plugins_folder.h"

namespace selvane::core {

void PluginBridge::reload() {
  PluginsFolderChoice choice = pluginsFolderChoice();
  if (!choice.problem.empty() && choice.problem != folderProblem_)
    std::fprintf(stderr, "selvane: plugins: %s\n", choice.problem.c_str());
  folder_ = choice.folder;
  folderProblem_ = choice.problem;
  host_.rescan(folder_);
}

void PluginBridge::unloadAll() { host_.unloadAll(); }

}  // namespace selvane::core
