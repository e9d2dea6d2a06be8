/*
 * Runs the plugin services that are not decoders. rebuild creates track-source and panel instances
 * for each loaded plugin that is not stopped, and attaches host clients. poll then copies targets,
 * tracks and panel rows into host-owned vectors once per frame, and stopAll or clear destroy the
 * instances. Grants, requesters, stopped ids and the four hooks live under mutex_ because
 * requestTune and the hook readers may run on other threads, and readers get copies of hooks so
 * the hooks run with the lock released. Instances, targets, tracks and panel states are touched
 * without the lock.
 */
#include "core/plugin_services.h"

#include <algorithm>
#include <cstring>

#include "core/host_api.h"
#include "core/text_lines.h"

namespace selvane::core {

PluginServices::PluginServices()
    : scratchTargets_(kMaxTargets), scratchTracks_(kMaxTracks), scratchRows_(kMaxPanelRows) {}

PluginServices::~PluginServices() {
  // Instances are destroyed while host-client contexts are still attached; detaching comes second.
  stopAll();
  detachHostClientContexts(this);
}

void PluginServices::stopAll() {
  for (TrackSource& t : trackSources_)
    if (t.table && t.instance) t.table->destroy(t.instance);
  for (Panel& p : panels_)
    if (p.table && p.instance) p.table->destroy(p.instance);
  trackSources_.clear();
  panels_.clear();
  targets_.clear();
  tracks_.clear();
  panelStates_.clear();
}

void PluginServices::clear() {
  // stopped_ and the hooks survive a clear; only requesters, grants and the last refusal are
  // forgotten.
  stopAll();
  detachHostClientContexts(this);
  std::lock_guard<std::mutex> lock(mutex_);
  requesters_.clear();
  allowed_.clear();
  lastRefused_.clear();
}

void PluginServices::rebuild(const std::vector<PluginTables>& plugins) {
  stopAll();
  std::vector<std::string> stopped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    // Copied under the lock and read without it in the loop below, where the plugins' create and
    // attach calls run.
    stopped = stopped_;
  }
  for (const PluginTables& p : plugins) {
    if (!p.loaded || containsString(stopped, p.id)) continue;
    // Each attach gets a fresh context bound to this object and the plugin id; clear and the
    // destructor detach them again.
    if (p.hostClient && p.hostClient->attach) p.hostClient->attach(newHostClientContext(this, p.id));
    if (const TrackSourceTable* t = p.trackSource) {
      if (void* inst = t->create()) trackSources_.push_back({t, inst, p.name, p.id});
    }
    if (const PanelTable* t = p.panel) {
      void* inst = t->create();
      if (!inst) continue;
      char names[SELVANE_PANEL_MAX_COLUMNS][SELVANE_PANEL_TEXT_BYTES] = {};
      uint32_t n = t->columns(inst, names);
      // names starts zeroed, so unwritten columns read empty. The clamp gives a panel reporting 0
      // columns one column and cuts a larger count to SELVANE_PANEL_MAX_COLUMNS.
      n = std::clamp<uint32_t>(n, 1, SELVANE_PANEL_MAX_COLUMNS);
      PanelState state;
      state.name = p.name;
      state.title = t->title;
      for (uint32_t i = 0; i < n; ++i) state.columns.push_back(fixedText(names[i], SELVANE_PANEL_TEXT_BYTES));
      panelStates_.push_back(std::move(state));
      // The panel keeps an index into panelStates_, which stays valid because both vectors are
      // filled only here and emptied together in stopAll.
      panels_.push_back({t, inst, p.name, panelStates_.size() - 1});
    }
  }
}

void PluginServices::poll() {
  targets_.clear();
  tracks_.clear();
  for (TrackSource& s : trackSources_) {
    // Cleared before each source so entries a plugin leaves unwritten never carry the previous
    // source's data.
    std::fill(scratchTargets_.begin(), scratchTargets_.end(), Target{});
    const int n = s.table->pollTargets(s.instance, scratchTargets_.data(), kMaxTargets);
    // The count is capped at kMaxTargets, and a negative count runs no iterations; positions
    // outside the latitude and longitude ranges, NaN included, are dropped.
    for (int i = 0; i < std::min(n, kMaxTargets); ++i) {
      const Target& t = scratchTargets_[i];
      if (t.latDeg >= -90 && t.latDeg <= 90 && t.lonDeg >= -180 && t.lonDeg <= 180)
        targets_.push_back({t, s.name, s.id});
    }
    if (!s.table->pollTracks) continue;
    std::fill(scratchTracks_.begin(), scratchTracks_.end(), Track{});
    const int m = s.table->pollTracks(s.instance, scratchTracks_.data(), kMaxTracks);
    for (int i = 0; i < std::min(m, kMaxTracks); ++i) {
      const Track& tr = scratchTracks_[i];
      // Tracks without points are skipped; at most SELVANE_MAX_TRACK_POINTS points are copied out
      // of the plugin's buffer.
      if (!tr.points || tr.pointCount == 0) continue;
      HostTrack copy;
      copy.id = fixedText(tr.id, sizeof tr.id);
      copy.source = s.name;
      copy.kind = tr.kind;
      copy.reserved = tr.reserved;
      const uint32_t count = std::min(tr.pointCount, SELVANE_MAX_TRACK_POINTS);
      copy.points.assign(tr.points, tr.points + count);
      tracks_.push_back(std::move(copy));
    }
  }
  for (Panel& p : panels_) {
    std::fill(scratchRows_.begin(), scratchRows_.end(), PanelRow{});
    const int n = p.table->rows(p.instance, scratchRows_.data(), kMaxPanelRows);
    auto& rows = panelStates_[p.state].rows;
    rows.clear();
    // A zero or negative count leaves the panel with no rows.
    if (n > 0) rows.assign(scratchRows_.begin(), scratchRows_.begin() + std::min(n, kMaxPanelRows));
  }
}

void PluginServices::setHooks(std::function<double()> centre, std::function<double()> rate,
                              std::function<int(double)> tune, std::function<int64_t()> clock) {
  std::lock_guard<std::mutex> lock(mutex_);
  centreHook_ = std::move(centre);
  rateHook_ = std::move(rate);
  tuneHook_ = std::move(tune);
  clockHook_ = std::move(clock);
}

void PluginServices::setStoppedPlugins(std::vector<std::string>&& ids) {
  std::lock_guard<std::mutex> lock(mutex_);
  stopped_ = std::move(ids);
}

void PluginServices::setTuneAllowed(const std::string& id, bool allowed) {
  if (id.empty()) return;
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = std::find(allowed_.begin(), allowed_.end(), id);
  if (allowed && it == allowed_.end()) allowed_.push_back(id);
  if (!allowed && it != allowed_.end()) allowed_.erase(it);
}

bool PluginServices::isTuneAllowed(const std::string& id) const {
  std::lock_guard<std::mutex> lock(mutex_);
  return containsString(allowed_, id);
}

std::function<int()> PluginServices::tuneDecision(const std::string& id, double hz) {
  auto answer = [](int code) { return std::function<int()>([code] { return code; }); };
  std::lock_guard<std::mutex> lock(mutex_);
  // Stopped ids are refused without being recorded as requesters, while any other id is recorded
  // even when refused. A granted id then needs a tune hook and a frequency in (0, 1e12), and NaN
  // fails that range. Example: a granted id asking for 0 Hz with a hook installed gets
  // SELVANE_TUNE_OUT_OF_RANGE.
  if (containsString(stopped_, id)) {
    lastRefused_ = id;
    return answer(SELVANE_TUNE_REFUSED);
  }
  if (std::find(requesters_.begin(), requesters_.end(), id) == requesters_.end())
    requesters_.push_back(id);
  if (containsString(allowed_, id)) {
    if (!tuneHook_) return answer(SELVANE_TUNE_UNAVAILABLE);
    if (!(hz > 0 && hz < 1e12)) return answer(SELVANE_TUNE_OUT_OF_RANGE);
    // The hook is captured by value and called only when the returned function runs, after the
    // lock has been released.
    return [hook = tuneHook_, hz] { return hook(hz); };
  }
  lastRefused_ = id;
  return answer(SELVANE_TUNE_REFUSED);
}

int PluginServices::requestTune(const std::string& id, double hz) {
  return tuneDecision(id, hz)();
}

std::function<double()> PluginServices::centreHookCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return centreHook_;
}

std::function<double()> PluginServices::rateHookCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return rateHook_;
}

std::function<int64_t()> PluginServices::clockHookCopy() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return clockHook_;
}

double PluginServices::centreFrequency() const {
  // The copy lets the hook run without mutex_ held, so a hook that calls back into this object
  // does not block on the lock.
  auto hook = centreHookCopy();
  return hook ? hook() : 0.0;
}

double PluginServices::sampleRate() const {
  auto hook = rateHookCopy();
  return hook ? hook() : 0.0;
}

int64_t PluginServices::clockMs() const {
  auto hook = clockHookCopy();
  return hook ? hook() : 0;
}

std::vector<std::string> PluginServices::requesters() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return requesters_;
}

std::vector<std::string> PluginServices::allowedIds() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return allowed_;
}

std::string PluginServices::lastRefused() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return lastRefused_;
}

}  // namespace selvane::core
