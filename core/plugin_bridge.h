#pragma once
// What the window needs of the plugin subsystem: the plugin host that loads the plugins folder.
// The decoder runner, the plugin services and the mute list join here as they are built; until
// then no decoder runs, no plugin mutes audio and none takes a tune.
#include <string>
#include <vector>

#include "core/plugin_host.h"

namespace selvane::core {

class PluginBridge {
 public:
  // Chooses the plugins folder again, unloads every plugin and loads the folder.
  void reload();
  // Restarts the decoders with the stopped list and re-applies the tune grants.
  void refreshRunner(const std::vector<std::string>& stoppedIds,
                     const std::vector<std::string>& tuneAllowedIds) {
    (void)stoppedIds;
    (void)tuneAllowedIds;
  }
  // Tells the decoders that the centre frequency moved.
  void retuneAll(double centerHz) { (void)centerHz; }
  // Names of the plugins that currently claim the audio mute.
  const std::vector<std::string>& muteOwnerNames() const { return muteOwnerNames_; }
  // Stops decoders and unloads plugins (at window destruction).
  void unloadAll();

  const PluginHost& host() const { return host_; }
  // The folder of the last reload, and why it is empty when it is.
  const std::string& folder() const { return folder_; }
  const std::string& folderProblem() const { return folderProblem_; }

 private:
  PluginHost host_;
  std::string folder_;
  std::string folderProblem_;
  std::vector<std::string> muteOwnerNames_;
};

}  // namespace selvane::core
