#pragma once
// Everything a plugin offers that is not a decoder, a basemap or track details: track sources
// (positions and paths for the map), panels (rows of text in a window of their own) and host
// clients (plugins handed the host API). Keeps the user's tune grants and answers tune requests
// through four hooks the window installs. GUI thread, except the host API and requestTune.
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "core/host_targets.h"
#include "core/plugin_abi.h"
#include "core/plugin_tables.h"

namespace selvane::core {

class PluginServices {
 public:
  static constexpr int kMaxTargets = 4000;
  static constexpr int kMaxTracks = 64;
  static constexpr int kMaxPanelRows = 2000;

  PluginServices();
  ~PluginServices();
  PluginServices(const PluginServices&) = delete;
  PluginServices& operator=(const PluginServices&) = delete;

  // Stops everything and starts the services of the given plugins (loaded, not stopped).
  void rebuild(const std::vector<PluginTables>& plugins);
  void rebuild(const PluginHost& host) { rebuild(pluginTables(host)); }
  // Once per frame: refreshes targets, tracks and panel rows.
  void poll();
  // Destroys every track-source and panel instance.
  void stopAll();
  // stopAll, and forgets host-client contexts, requesters, grants and the last refusal. Tables
  // handed to plugins stay readable; calls through them get "bad context" from now on.
  void clear();

  void setHooks(std::function<double()> centre, std::function<double()> rate,
                std::function<int(double)> tune, std::function<int64_t()> clock);
  void setStoppedPlugins(std::vector<std::string>&& ids);
  void setTuneAllowed(const std::string& id, bool allowed);
  bool isTuneAllowed(const std::string& id) const;
  // Any thread: 0 accepted, -1 refused, -2 frequency outside (0, 1e12), -3 cannot tune now.
  int requestTune(const std::string& id, double hz);

  // Any thread: the hooks' answers, 0 when a hook is not installed.
  double centreFrequency() const;
  double sampleRate() const;
  int64_t clockMs() const;

  // The host API road: a copy of a hook taken under the lock, to be called after it is
  // released; tuneDecision makes the request checks and gives the answer to produce.
  std::function<double()> centreHookCopy() const;
  std::function<double()> rateHookCopy() const;
  std::function<int64_t()> clockHookCopy() const;
  std::function<int()> tuneDecision(const std::string& id, double hz);

  const std::vector<HostTarget>& targets() const { return targets_; }
  const std::vector<HostTrack>& tracks() const { return tracks_; }
  const std::vector<PanelState>& panels() const { return panelStates_; }
  std::vector<std::string> requesters() const;
  std::vector<std::string> allowedIds() const;
  std::string lastRefused() const;

 private:
  struct TrackSource {
    const TrackSourceTable* table;
    void* instance;
    std::string name;
    std::string id;
  };
  struct Panel {
    const PanelTable* table;
    void* instance;
    std::string name;
    size_t state;
  };

  std::vector<TrackSource> trackSources_;
  std::vector<Panel> panels_;
  std::vector<HostTarget> targets_;
  std::vector<HostTrack> tracks_;
  std::vector<PanelState> panelStates_;

  mutable std::mutex mutex_;  // the hooks and the four lists below
  std::function<double()> centreHook_;
  std::function<double()> rateHook_;
  std::function<int(double)> tuneHook_;
  std::function<int64_t()> clockHook_;
  std::vector<std::string> stopped_;
  std::vector<std::string> requesters_;
  std::vector<std::string> allowed_;
  std::string lastRefused_;

  std::vector<Target> scratchTargets_;
  std::vector<Track> scratchTracks_;
  std::vector<PanelRow> scratchRows_;
};

}  // namespace selvane::core
