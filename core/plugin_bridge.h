#pragma once
// What the window needs of the plugin subsystem. Until plugins are built in, every call does
// nothing and reports nothing: no plugin is loaded, none mutes audio, none takes a tune.
#include <string>
#include <vector>

namespace selvane::core {

class PluginBridge {
 public:
  // Rescans the plugins folder and restarts the decoder runner.
  void reload() {}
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
  void unloadAll() {}

 private:
  std::vector<std::string> muteOwnerNames_;
};

}  // namespace selvane::core
