#pragma once
// The window's plugin management: the plugins folder and its enforcement, the plugin host, the
// decoder runner inside the receiver's chain, the plugin services, the basemap and track-info
// providers, and the user's per-plugin choices (stopped, allowed to tune, mute setting). All on
// the GUI thread; plugins reach the receiver only through the hooks installed here.
#include <cstdint>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "core/host_tuning.h"
#include "core/muting_presets.h"
#include "core/plugin_host.h"
#include "core/plugin_manifest.h"
#include "core/plugin_policy.h"
#include "core/plugin_runner.h"
#include "core/plugin_services.h"
#include "core/tile_cache.h"
#include "core/track_info_cache.h"

namespace selvane::dsp {
class Receiver;
}

namespace selvane::core {

// The per-plugin choices kept in config.json, keyed by plugin id.
struct PluginChoices {
  std::vector<std::string> tuneAllowed;   // pluginTuneAllowed
  std::vector<std::string> stopped;       // pluginsStopped
  std::vector<std::string> muteOverride;  // pluginMuteOverride: differs from the default
};

class PluginBridge {
 public:
  PluginBridge();
  ~PluginBridge();
  PluginBridge(const PluginBridge&) = delete;
  PluginBridge& operator=(const PluginBridge&) = delete;

  // The receiver whose chain feeds the decoders and the window's single tune entry (callable
  // from any thread). Set once, before the first reload.
  void bind(dsp::Receiver* receiver, std::thread::id guiThread,
            std::function<void(double)> retune);

  // Unloads everything, enforces the installed manifest on the folder, loads it and restarts.
  void reload();
  // The same with a given folder.
  void reloadFrom(const std::string& folder);
  // Restarts decoders, services and providers for the loaded plugins (the receiver keeps running).
  void refreshRunner();
  // Destroys every instance and unloads every plugin (before the module files are touched, and
  // at the end).
  void teardown();
  void unloadAll() { teardown(); }

  void setPluginStopped(const std::string& id, bool stopped);
  bool isPluginStopped(const std::string& id) const;
  void setPluginTuneAllowed(const std::string& id, bool allowed);
  // The plugin's "Mute audio while running": an IQ decoder mutes unless overridden, others only
  // when overridden.
  bool isPluginMuting(const LoadedPlugin& plugin) const;
  // Sets the mute setting; the override list keeps exactly the ids that differ from the default.
  void setPluginMuting(const LoadedPlugin& plugin, bool mutes);
  void rebuildMuteList();

  // The centre frequency moved (any thread that changed it).
  void retuneAll(double centreHz);
  // GUI thread, start of every frame: publishes the tuning plugins see and applies a tune
  // request that had to wait.
  void frame();

  // Names of the plugins that currently hold the audio mute (set by the window's mute step).
  std::vector<std::string>& muteOwnerNames() { return muteOwnerNames_; }
  const std::vector<std::string>& muteOwnerNames() const { return muteOwnerNames_; }

  PluginChoices& choices() { return choices_; }
  const PluginChoices& choices() const { return choices_; }
  const PluginHost& host() const { return host_; }
  PluginRunner& runner() { return runner_; }
  const PluginRunner& runner() const { return runner_; }
  PluginServices& services() { return services_; }
  const PluginServices& services() const { return services_; }
  TileCache& tiles() { return tiles_; }
  TrackInfoCache& trackInfo() { return trackInfo_; }
  const std::vector<PluginMuteEntry>& muteEntries() const { return muteEntries_; }
  // The folder of the last reload, and why it is empty when it is.
  const std::string& folder() const { return pluginDir_; }
  const std::string& folderProblem() const { return folderProblem_; }
  const PluginManifest& manifest() const { return manifest_; }
  const std::string& manifestError() const { return manifestError_; }
  const std::vector<QuarantineEntry>& blockedPlugins() const { return blockedPlugins_; }
  const std::string& enforceError() const { return enforceError_; }

 private:
  void handStoppedList();
  void publishTuning();

  dsp::Receiver* receiver_ = nullptr;
  std::thread::id guiThread_;
  std::function<void(double)> retune_;

  std::string pluginDir_;
  std::string folderProblem_;
  PluginManifest manifest_;
  std::string manifestError_;
  std::vector<QuarantineEntry> blockedPlugins_;
  std::string enforceError_;
  PluginChoices choices_;
  std::vector<PluginMuteEntry> muteEntries_;
  std::vector<std::string> muteOwnerNames_;

  // Destroyed in reverse order: the caches and services before the host unloads the modules.
  PluginHost host_;
  HostTuning tuning_;
  PluginRunner runner_;
  PluginServices services_;
  TrackInfoCache trackInfo_;
  TileCache tiles_;
};

}  // namespace selvane::core
