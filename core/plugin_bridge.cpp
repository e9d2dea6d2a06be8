/*
 * Drives the plugin lifecycle for the window. reload chooses the folder, and reloadFrom tears
 * everything down, repairs and enforces the folder against the manifest, rescans the host, then
 * lets refreshRunner restart the runner inside the receiver, the services and the map and
 * track-info providers. choices_ is the one store of the user's stopped, tune-allowed and
 * mute-override lists; each setter pushes the list onward and rebuilds muteEntries_. Plugins see
 * tuning through tuning_, which publishTuning refreshes from the receiver, and frame hands any
 * queued tune request to retune_.
 */
#include "core/plugin_bridge.h"

#include <algorithm>
#include <cstdio>

#include "core/plugin_folder_enforcement.h"
#include "core/plugin_presets.h"
#include "core/plugin_repo.h"
#include "core/plugins_folder.h"
#include "dsp/receiver.h"

namespace selvane::core {

PluginBridge::PluginBridge() = default;

PluginBridge::~PluginBridge() { teardown(); }

void PluginBridge::bind(dsp::Receiver* receiver, std::thread::id guiThread,
                        std::function<void(double)> retune) {
  receiver_ = receiver;
  guiThread_ = guiThread;
  retune_ = std::move(retune);
}

void PluginBridge::teardown() {
  // The receiver is unhooked first, so it no longer holds a pointer to runner_ while the runner,
  // services and caches are cleared and the host finally closes the modules their tables live in.
  if (receiver_) receiver_->setPluginRunner(nullptr);
  runner_.clear();
  services_.clear();
  tiles_.clear();
  trackInfo_.closeProvider();
  host_.unloadAll();
}

void PluginBridge::reload() {
  PluginsFolderChoice choice = pluginsFolderChoice();
  // A folder problem is printed only when it differs from the last one, so repeated reloads with
  // the same problem log it once.
  if (!choice.problem.empty() && choice.problem != folderProblem_)
    std::fprintf(stderr, "selvane: plugins: %s\n", choice.problem.c_str());
  folderProblem_ = choice.problem;
  reloadFrom(choice.folder);
}

void PluginBridge::reloadFrom(const std::string& folder) {
  pluginDir_ = folder;
  // Everything is unloaded before the enforcement steps below rename or delete files in the
  // folder.
  teardown();
  enforceError_.clear();
  std::string error;
  // A cleanup failure is recorded but does not stop the reload; a quarantine failure later
  // overwrites it.
  if (!cleanupSupersededPlugins(pluginDir_, error)) enforceError_ = error;
  manifest_ = PluginManifest{};
  manifestError_.clear();
  // With no folder the manifest stays empty and nothing is printed; a load failure is reported and
  // the reload goes on.
  if (!pluginDir_.empty() && !PluginRepo::loadManifest(pluginDir_, manifest_, manifestError_))
    std::fprintf(stderr, "selvane: plugins: %s\n", manifestError_.c_str());
  blockedPlugins_ = PluginRepo::quarantineList(manifest_.records, manifest_.policies);
  // On failure the host stays empty from the teardown above, and rescan and refreshRunner are
  // skipped.
  if (!quarantineOutdatedPlugins(pluginDir_, blockedPlugins_, error)) {
    enforceError_ = error;
    // Nothing is loaded now: no mute may be left to a plugin that is gone.
    rebuildMuteList();
    return;
  }
  host_.rescan(pluginDir_);
  refreshRunner();
}

void PluginBridge::handStoppedList() {
  // The runner and the services each receive their own copy of the stopped list.
  runner_.setStoppedPlugins(std::vector<std::string>(choices_.stopped));
  services_.setStoppedPlugins(std::vector<std::string>(choices_.stopped));
}

void PluginBridge::refreshRunner() {
  handStoppedList();
  double iqRate = 0.0, centre = 0.0;
  if (receiver_) {
    // The runner is detached while it restarts and handed back only after start, using the
    // receiver's current rate and centre.
    receiver_->setPluginRunner(nullptr);
    iqRate = receiver_->sampleRateHz();
    centre = receiver_->activeSource()->centerFrequencyHz();
  }
  runner_.start(host_, dsp::Receiver::kAudioRateHz, iqRate, centre);
  if (receiver_) receiver_->setPluginRunner(&runner_);
  rebuildMuteList();

  publishTuning();  // the hooks answer from freshly published values
  // The tune hook forwards to retune_ only when one was bound.
  HostHooks hooks = makeHostHooks(tuning_, guiThread_, [this](double hz) {
    if (retune_) retune_(hz);
  });
  services_.setHooks(hooks.centre, hooks.rate, hooks.tune, hooks.clock);
  // Grants first: a plugin may ask to tune from its own thread as soon as it is attached.
  for (const std::string& id : choices_.tuneAllowed) services_.setTuneAllowed(id, true);
  services_.rebuild(host_);

  const BasemapTable* basemap = nullptr;
  const TrackInfoTable* info = nullptr;
  // The first loaded, non-stopped plugin in host order that offers a basemap table supplies tiles,
  // and likewise for track info; later ones are ignored, and with none the providers get null.
  for (const LoadedPlugin& p : host_.plugins()) {
    if (!p.loaded || isPluginStopped(pluginId(p))) continue;
    if (!basemap && p.basemap) basemap = p.basemap;
    if (!info && p.trackInfo) info = p.trackInfo;
  }
  tiles_.setProvider(basemap);
  trackInfo_.setProvider(info);
}

void PluginBridge::setPluginStopped(const std::string& id, bool stopped) {
  if (id.empty()) return;
  auto& list = choices_.stopped;
  auto it = std::find(list.begin(), list.end(), id);
  // Adding an id already listed, or removing one not listed, changes nothing, so the list never
  // holds duplicates.
  if (stopped && it == list.end()) list.push_back(id);
  if (!stopped && it != list.end()) list.erase(it);
  handStoppedList();
  rebuildMuteList();
}

bool PluginBridge::isPluginStopped(const std::string& id) const {
  return containsString(choices_.stopped, id);
}

void PluginBridge::setPluginTuneAllowed(const std::string& id, bool allowed) {
  // The services learn the grant at once; the list keeps it for the next refreshRunner.
  services_.setTuneAllowed(id, allowed);
  auto& list = choices_.tuneAllowed;
  auto it = std::find(list.begin(), list.end(), id);
  if (allowed && it == list.end()) list.push_back(id);
  if (!allowed && it != list.end()) list.erase(it);
}

bool PluginBridge::isPluginMuting(const LoadedPlugin& plugin) const {
  bool byDefault = hasIqDecoderCapability(plugin.capabilities);
  // IQ decoder without override mutes, with override does not; any other plugin mutes only when
  // listed.
  return containsString(choices_.muteOverride, pluginId(plugin)) ? !byDefault : byDefault;
}

void PluginBridge::setPluginMuting(const LoadedPlugin& plugin, bool mutes) {
  std::string id = pluginId(plugin);
  if (id.empty()) return;
  auto& list = choices_.muteOverride;
  auto it = std::find(list.begin(), list.end(), id);
  // The override list keeps only ids that differ from the default: asking an IQ decoder to mute
  // removes its entry, asking it not to adds one.
  if (mutes == hasIqDecoderCapability(plugin.capabilities)) {
    if (it != list.end()) list.erase(it);
  } else if (it == list.end()) {
    list.push_back(id);
  }
  rebuildMuteList();
}

void PluginBridge::rebuildMuteList() {
  muteEntries_.clear();
  for (const LoadedPlugin& p : host_.plugins()) {
    if (!p.loaded) continue;
    PluginMuteEntry e;
    e.id = pluginId(p);
    e.name = p.name;
    // A stopped plugin is shown as not running whatever the runner reports.
    e.running = isPluginStopped(e.id) ? false : runner_.isDecoding(e.id);
    e.mutes = isPluginMuting(p);
    for (const OfferedPreset& offered : offeredPresets(p.preset)) {
      PluginMuteEntry::Preset m;
      m.frequencyHz = offered.preset.frequencyHz;
      double bw = offered.preset.bandwidthHz;
      // A bandwidth outside (0, 1e12) becomes 0: 12500 stays, -1 or NaN gives 0.
      m.bandwidthHz = bw > 0.0 && bw < 1e12 ? bw : 0.0;
      m.centre = (offered.preset.flags & SELVANE_PRESET_CENTRE) != 0;
      e.presets.push_back(m);
    }
    muteEntries_.push_back(std::move(e));
  }
}

void PluginBridge::retuneAll(double centreHz) {
  runner_.retuneAll(centreHz);
  // Only the GUI thread publishes here; a retune from another thread is published by the next
  // frame.
  if (std::this_thread::get_id() == guiThread_) publishTuning();
}

void PluginBridge::publishTuning() {
  if (!receiver_) return;
  source::IqSource* src = receiver_->activeSource();
  tuning_.publish(src->centerFrequencyHz(), receiver_->sampleRateHz(), src->sampleRateHz() > 0.0);
}

void PluginBridge::frame() {
  publishTuning();
  double hz = 0.0;
  // takeQueuedTune writes the waiting frequency into hz; without a bound retune_ it is taken but
  // not applied.
  if (tuning_.takeQueuedTune(hz) && retune_) retune_(hz);
}

}  // namespace selvane::core
