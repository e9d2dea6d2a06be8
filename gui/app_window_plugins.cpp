// The window's side of the plugin lifecycle: reload and refresh, presets, tune grants, the audio
// mute, the decoder log pump, removals and the status lines of test runs.
#include <cstdio>

#include "core/catalogue_installed.h"
#include "core/plugin_repo.h"
#include "gui/app_window.h"
#include "gui/plugin_preset_rules.h"
#include "gui/plugin_status_lines.h"
#include "gui/plugin_windows.h"
#include "gui/source_jobs.h"
#include "source/soapy_source.h"
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"

namespace selvane::gui {

// A plugin enforcement error is only printed to stderr; the reload itself is not undone.
void AppWindow::reloadPlugins() {
  plugins_.reload();
  if (!plugins_.enforceError().empty())
    std::fprintf(stderr, "selvane: plugins: %s\n", plugins_.enforceError().c_str());
}

void AppWindow::refreshPluginRunner() { plugins_.refreshRunner(); }

void AppWindow::setPluginTuneAllowed(const std::string& id, bool allowed) {
  plugins_.setPluginTuneAllowed(id, allowed);
}

void AppWindow::applyPluginPreset(const core::LoadedPlugin& plugin, const PluginPreset& preset) {
  // Un-stops the plugin first, so refreshing the runner at the end starts it.
  plugins_.setPluginStopped(core::pluginId(plugin), false);
  // Radio settings take the window's one path; the device rate comes between the mode and the
  // bandwidth, whose limit follows the channel rate.
  RadioChange mode;
  mode.uiMode = presetUiMode(preset.mode);
  applyRadioChange(mode);
  source::IqSource* src = receiver_.activeSource();
  // The device rate changes only when presetChangesDeviceRate allows it and an open device accepts
  // the rate. The rate index then comes from the rate the source reports afterwards, taken as the
  // nearest entry of kSoapyRatesHz.
  if (presetChangesDeviceRate(preset.sampleRateHz, source_.device != nullptr, src->sampleRateHz()) &&
      source_.device->setSampleRateHz(preset.sampleRateHz)) {
    source_.rateIndex = nearestIndex(kSoapyRatesHz, kSoapyRateCount, receiver_.activeSource()->sampleRateHz());
    followSourceRate();
  }
  RadioChange tuning;
  // Read after the mode and rate changes, so the bandwidth limit follows the channel rate those
  // changes left.
  tuning.bandwidthHz = presetBandwidthHz(preset.bandwidthHz, receiver_.channelRateHz());
  tuning.centerHz = presetCentreHz(preset, receiver_.vfoOffsetHz());
  applyRadioChange(tuning);
  refreshPluginRunner();
  // Plugins that track sources also open the map window.
  if (plugin.trackSource) pluginWindows_.mapWindowOpen = true;
  pluginsUi_.presetStatus = presetStatusText(preset.frequencyHz, plugin.name);
}

// Stops every plugin that currently owns the mute.
void AppWindow::stopMutingPlugins() { stopMutingPlugins(pluginsUi_.mute.ownerIds); }

// The ids are taken by value, so the owner list itself can be passed and the copy stays whole
// whatever releasePluginMute does to the mute state.
void AppWindow::stopMutingPlugins(std::vector<std::string> ids) {
  for (const std::string& id : ids) plugins_.setPluginStopped(id, true);
  releasePluginMute(pluginsUi_.mute);
  plugins_.muteOwnerNames().clear();
  refreshPluginRunner();
}

void AppWindow::updatePluginMute() {
  source::IqSource* src = receiver_.activeSource();
  // Both the centre and the tuned frequency are matched: a 100 MHz centre with a +200 kHz VFO
  // checks 100.0 MHz and 100.2 MHz.
  const double freqs[2] = {src->centerFrequencyHz(), src->centerFrequencyHz() + receiver_.vfoOffsetHz()};
  core::MutingMatch match = core::matchMutingPresets(plugins_.muteEntries(), freqs);
  MuteFrameFacts facts;
  facts.matched = match.matched;
  facts.matchNames = std::move(match.names);
  facts.matchIds = std::move(match.ids);
  facts.ownerStillMuting = core::isAnyNamedPluginMuting(plugins_.muteEntries(), pluginsUi_.mute.ownerIds);
  // stepPluginMute decides from this frame's facts. Its owner names are copied back to the plugin
  // side so the status lines name the same owners.
  const bool muted = stepPluginMute(pluginsUi_.mute, facts);
  plugins_.muteOwnerNames() = pluginsUi_.mute.ownerNames;
  receiver_.setMuted(muted);
}

void AppWindow::pumpDecoderLog() {
  // Lets the plugins run their frame first, so the lines taken next include that frame's output.
  plugins_.frame();
  appendDecoderLines(pluginsUi_.decoderLog, plugins_.runner().takeLines());
  appendDecoderLines(pluginsUi_.decoderLog, "Aircraft info", plugins_.trackInfo().takeLines());
}

void AppWindow::noteCurrentWindow(const std::string& name) {
  // Does nothing unless the layout probe is on; otherwise it records the window as left, top,
  // right and bottom.
  if (!testRun_.layoutProbe.enabled()) return;
  const ImVec2 pos = ImGui::GetWindowPos(), size = ImGui::GetWindowSize();
  testRun_.layoutProbe.note(name.c_str(), pos.x, pos.y, pos.x + size.x, pos.y + size.y);
}

void AppWindow::drawPluginWindows() {
  PluginWindowSources in{plugins_.services(), plugins_.runner(), plugins_.tiles(),
                         plugins_.trackInfo(),
                         {pluginSettings_.mapWindowWidth, pluginSettings_.mapWindowHeight, pluginSettings_.mapWindowX, pluginSettings_.mapWindowY},
                         recorder_.folder(),
                         [this](const char* panel) { notePanelUsed(panel); },
                         [this] { drawDecoderOutput(); },
                         [this](const std::string& name) { noteCurrentWindow(name); },
                         plugins_.host().plugins(),
                         plugins_.choices().stopped};
  gui::drawPluginWindows(pluginWindows_, in);
}

bool AppWindow::isCatalogueEntryInstalled(const core::PluginCatalogEntry& entry) const {
  return core::isCatalogueEntryInstalled(entry, plugins_.host().plugins(), plugins_.manifest().records);
}

// Both removals report in the plugin store's install lines.
void AppWindow::deleteBlockedPlugin(const std::string& file) {
  store_.installReport.clear();
  store_.installError.clear();
  plugins_.teardown();
  std::string error;
  if (core::PluginRepo::deleteDisabled(plugins_.folder(), file, core::kQuarantineSuffix, error))
    store_.installReport = "Removed " + file;
  else
    store_.installError = error;
  reloadPlugins();
}

void AppWindow::removeInstalledPlugin(const std::string& file) {
  store_.installReport.clear();
  store_.installError.clear();
  plugins_.teardown();
  std::string error;
  if (core::PluginRepo::remove(plugins_.folder(), file, error))
    store_.installReport = "Removed " + file;
  else
    store_.installError = error;
  // Reloads even after a failed removal, so the torn-down plugins come back.
  reloadPlugins();
}

// Gathers plugin, source, receiver, mute and decoder facts into one snapshot, prints it to stdout
// and flushes.
void AppWindow::dumpStatus() {
  PluginStatusSnapshot s;
  const core::PluginManifest& m = plugins_.manifest();
  s.dir = plugins_.folder();
  s.blocked = static_cast<int>(core::PluginRepo::countDisabled(m.records, m.policies));
  s.managed = static_cast<int>(m.records.size());
  s.unmanaged = static_cast<int>(m.unrecordedFiles.size());
  s.enforceError = plugins_.enforceError();
  s.records = plugins_.host().plugins();
  source::IqSource* src = receiver_.activeSource();
  s.sourceKind = source_.kind;
  s.sourceName = receiver_.sourceName();
  s.deviceRateHz = src->sampleRateHz();
  s.chainRateHz = receiver_.sampleRateHz();
  s.centreHz = src->centerFrequencyHz();
  s.running = receiver_.isRunning();
  s.sourceStatus = source_.status;
  const core::PluginServices& services = plugins_.services();
  s.targets = services.targets();
  s.paths = static_cast<int>(services.tracks().size());
  s.panels = services.panels();
  s.tuneRequests = static_cast<int>(services.requesters().size());
  s.tuneGranted = static_cast<int>(plugins_.choices().tuneAllowed.size());
  s.images = pluginWindows_.decodedImages;
  s.stoppedIds = plugins_.choices().stopped;
  s.muteEntries = plugins_.muteEntries();
  s.muted = receiver_.isMuted();
  s.mutedBy = mutedByList(pluginsUi_.mute.ownerNames);
  s.activeDecoders = static_cast<int>(plugins_.runner().activeCount());
  s.logLines = static_cast<int>(pluginsUi_.decoderLog.size());
  s.audioFed = plugins_.runner().audioFed();
  s.iqFed = plugins_.runner().iqFed();
  s.statuses = plugins_.runner().statusSnapshot();
  const auto& log = pluginsUi_.decoderLog;
  // Takes the newest five log lines, newest first: with 8 entries it reads indexes 7, 6, 5, 4 and
  // 3.
  for (size_t i = 0; i < log.size() && i < 5; ++i) {
    const DecoderLogEntry& e = log[log.size() - 1 - i];
    s.newestLines.emplace_back(e.source, e.text);
  }
  s.blockedEntries = plugins_.blockedPlugins();
  s.updates = core::PluginRepo::planUpdates(store_.catalogue, m.records);
  printPluginStatus(stdout, s);
  std::fflush(stdout);
}

}  // namespace selvane::gui
