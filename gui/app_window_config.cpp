// Configuration apply (once, at construction), snapshot of the live state and autosave.
#include <algorithm>
#include <cmath>
#include <cstdio>
#include <memory>

#include "app/config.h"
#include "source/iq_file_source.h"
#include "gui/app_window.h"
#include "gui/tuning_math.h"
#include "gui/autosave.h"
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"

namespace selvane::gui {

// Settings go in a fixed order: display range, the first radio batch, plugin choices, the source,
// remote access, and last bandwidth and VFO offset. Radio values reach the receiver through
// applyRadioChange in two batches rather than being written into radio_ here.
void AppWindow::applyConfig(const app::Config& cfg) {
  display_.dbMin = cfg.dbMin;
  display_.dbMax = cfg.dbMax;
  // The plot gets the range now; the Display section pushes it again only when one of its sliders
  // moves.
  centre_.spectrumPlot->setRange(display_.dbMin, display_.dbMax);
  display_.splitRatio = cfg.splitRatio;

  // The mode and the plain radio values first; bandwidth and VFO offset once the source is in,
  // since their limits follow its rate. Mode names are matched exactly; an unknown name leaves
  // the mode as it is.
  RadioChange radio;
  if (const int uiMode = uiModeFromLabel(cfg.mode.c_str()); uiMode >= 0) radio.uiMode = uiMode;
  radio.volume = cfg.volume;
  radio.squelchDb = cfg.squelchDb;
  radio.deemphasisIndex = cfg.deemphasisIndex;
  radio.stereoEnabled = cfg.stereoEnabled;
  radio.nrEnabled = cfg.nrEnabled;
  radio.nrStrength = cfg.nrStrength;
  // The notch values are narrowed to float here; currentConfig widens them back when a snapshot is
  // taken.
  radio.notchFreqHz = static_cast<float>(cfg.notchFreqHz);
  radio.notchQ = static_cast<float>(cfg.notchQ);
  radio.notchEnabled = cfg.notchEnabled;
  radio.autoNotch = cfg.autoNotch;
  // Bandwidth and VFO offset are left unset in this batch, so it changes neither.
  applyRadioChange(radio);
  display_.bandPlanOverlay = cfg.bandPlanOverlay;

  pluginSettings_.mapWindowWidth = cfg.mapWindowWidth;
  pluginSettings_.mapWindowHeight = cfg.mapWindowHeight;
  pluginSettings_.mapWindowX = cfg.mapWindowX;
  pluginSettings_.mapWindowY = cfg.mapWindowY;
  store_.catalogueUrl = cfg.pluginCatalogueUrl;
  // snprintf truncates a URL longer than the edit buffer and always ends it with a NUL, and the
  // "%s" format keeps any '%' in the URL literal.
  std::snprintf(store_.catalogueUrlInput, sizeof store_.catalogueUrlInput, "%s", store_.catalogueUrl.c_str());
  store_.browserOpen = cfg.pluginBrowserOpen;
  pluginSettings_.lastUpdateCheck = cfg.pluginLastUpdateCheck;
  plugins_.choices().tuneAllowed = cfg.pluginTuneAllowed;
  plugins_.choices().stopped = cfg.pluginsStopped;
  plugins_.choices().muteOverride = cfg.pluginMuteOverride;
  // Runs after the three plugin choices are set, so the runner sees the loaded values.
  refreshPluginRunner();

  // Source. A file or device that does not open leaves the signal generator, which then takes
  // the saved centre frequency below.
  if (cfg.sourceKind == "file") {
    std::unique_ptr<source::IqFileSource> file = source::makeIqFileSource();
    // setSource takes ownership through the move, so lastError can only be read in the failed
    // branch, while file is still held here.
    if (file->open(cfg.iqFilePath)) {
      file->setCenterFrequencyHz(cfg.centerHz);
      std::snprintf(source_.iqPathInput, sizeof source_.iqPathInput, "%s", cfg.iqFilePath.c_str());
      source_.iqFilePath = cfg.iqFilePath;
      ++source_.generation;
      receiver_.setSource(std::move(file));
      source_.kind = "file";
      source_.index = 1;
      // Lets the receiver, the VFO limit, the recorder and the plugin runner follow the file's
      // sample rate.
      followSourceRate();
    } else {
      // The unopened file is destroyed at the end of this block, and the current source stays.
      source_.status = file->lastError();
    }
  } else if (cfg.sourceKind == "soapy" && !cfg.soapyArgs.empty()) {
    applySavedSoapySource(cfg);
  }
  if (source_.kind == "siggen") receiver_.activeSource()->setCenterFrequencyHz(cfg.centerHz);

  remote_.web.enabled = cfg.webEnabled;
  remote_.web.bindAddress = cfg.webBindAddress;
  remote_.web.port = cfg.webPort;
  remote_.web.username = cfg.webUsername;
  remote_.web.passwordRecord = cfg.webPasswordRecord;
  // Called only after every web field is assigned, so it works from the complete saved set.
  remote_.loadWebSettings();
  remote_.catEnabled = cfg.catEnabled;
  remote_.catBindAll = cfg.catBindAll;
  remote_.catPort = cfg.catPort;
  remote_.refreshCatServer();

  // A separate change holding only these two fields, so the first batch is not applied a second
  // time.
  RadioChange tuning;
  tuning.bandwidthHz = cfg.bandwidthHz;
  tuning.vfoOffsetHz = cfg.vfoOffsetHz;
  applyRadioChange(tuning);
}

// Centre frequency and sample rate are read from the active source, the VFO offset from the
// receiver, and the rest from the window's own groups. maybeAutosave compares this snapshot with
// the last saved one.
app::Config AppWindow::currentConfig() const {
  dsp::Receiver& rx = receiver_;
  app::Config cfg;
  cfg.sourceKind = source_.kind;
  cfg.soapyAntenna = source_.soapyAntenna;
  cfg.soapyArgs = source_.soapyArgs;
  cfg.iqFilePath = source_.iqFilePath;
  source::IqSource* src = rx.activeSource();
  cfg.centerHz = src->centerFrequencyHz();
  // The clamp keeps the label lookup in range: an index of -1 saves the first mode's label, and
  // one of kUiModeCount or more saves the last.
  cfg.mode = uiModeLabel(std::clamp(radio_.uiMode, 0, kUiModeCount - 1));
  cfg.bandwidthHz = radio_.bandwidthHz;
  cfg.squelchDb = radio_.squelchDb;
  cfg.volume = radio_.volume;
  cfg.dbMin = display_.dbMin;
  cfg.dbMax = display_.dbMax;
  cfg.splitRatio = display_.splitRatio;
  cfg.vfoOffsetHz = rx.vfoOffsetHz();
  cfg.sampleRateHz = src->sampleRateHz();
  cfg.stereoEnabled = radio_.stereoEnabled;
  cfg.deemphasisIndex = radio_.deemphasisIndex;
  cfg.nrEnabled = radio_.nrEnabled;
  cfg.nrStrength = radio_.nrStrength;
  cfg.notchEnabled = radio_.notchEnabled;
  cfg.notchFreqHz = radio_.notchFreqHz;
  cfg.notchQ = radio_.notchQ;
  cfg.autoNotch = radio_.autoNotch;
  cfg.bandPlanOverlay = display_.bandPlanOverlay;
  cfg.mapWindowWidth = pluginSettings_.mapWindowWidth;
  cfg.mapWindowHeight = pluginSettings_.mapWindowHeight;
  cfg.mapWindowX = pluginSettings_.mapWindowX;
  cfg.mapWindowY = pluginSettings_.mapWindowY;
  cfg.pluginCatalogueUrl = store_.catalogueUrl;
  cfg.pluginBrowserOpen = store_.browserOpen;
  cfg.pluginLastUpdateCheck = pluginSettings_.lastUpdateCheck;
  cfg.pluginTuneAllowed = plugins_.choices().tuneAllowed;
  cfg.pluginsStopped = plugins_.choices().stopped;
  cfg.pluginMuteOverride = plugins_.choices().muteOverride;
  cfg.catEnabled = remote_.catEnabled;
  cfg.catBindAll = remote_.catBindAll;
  cfg.catPort = remote_.catPort;
  cfg.webEnabled = remote_.web.enabled;
  cfg.webBindAddress = remote_.web.bindAddress;
  cfg.webPort = remote_.web.port;
  cfg.webUsername = remote_.web.username;
  cfg.webPasswordRecord = remote_.web.passwordRecord;
  // The usage fields are filled last. The clean-exit flag follows shuttingDown_, so only a
  // snapshot taken while shutting down records a clean exit.
  fillUsageRecord(cfg);
  cfg.telemetryCleanExit = shuttingDown_;
  return cfg;
}

// Writes to config_.path. When the write fails, it prints the reason to stderr and returns false,
// and that result reaches autosaveStep through the callback.
bool AppWindow::saveConfigNow(const app::Config& cfg) {
  std::string error;
  if (app::saveConfig(config_.path, cfg, error)) return true;
  std::fprintf(stderr, "selvane: %s\n", error.c_str());
  return false;
}

void AppWindow::followSourceRate() {
  double rate = receiver_.activeSource()->sampleRateHz();
  // The negated test also rejects NaN: a rate of 0, -1 or NaN returns at once and leaves the
  // receiver and the status untouched.
  if (!(rate > 0.0)) return;
  // A refusal keeps the receiver's current rate, which the message shows beside the requested one;
  // the steps below still run.
  if (!receiver_.setSampleRate(rate)) source_.status = rateFollowRefusal(rate, receiver_.sampleRateHz());
  // A narrower band must not leave the VFO beyond its edge, where only an alias is heard.
  RadioChange keepInBand;
  keepInBand.vfoOffsetHz = receiver_.vfoOffsetHz();
  applyRadioChange(keepInBand);
  recorder_.followChainRate(receiver_);
  refreshPluginRunner();
}

// Without a settings path nothing is written. Otherwise a fresh snapshot is built on each call.
// autosaveStep uses configsEqual, the saved and pending configs and the change time to decide when
// to call saveConfigNow.
void AppWindow::maybeAutosave(double nowSeconds) {
  if (config_.path.empty()) return;
  app::Config snapshot = currentConfig();
  autosaveStep(snapshot, config_.saved, config_.pending, config_.changedAt, nowSeconds,
               app::configsEqual, [this](const app::Config& c) { return saveConfigNow(c); });
}

}  // namespace selvane::gui
