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
namespace {

// Narrowest channel the window sets, and the share of the channel rate a channel may use.
constexpr double kMinBandwidthHz = 3000.0;
constexpr double kMaxBandwidthShare = 0.9;

}  // namespace

void AppWindow::applyConfig(const app::Config& cfg) {
  volume_ = cfg.volume;
  receiver_.audioOutput().setVolume(volume_);
  dbMin_ = cfg.dbMin;
  dbMax_ = cfg.dbMax;
  spectrumPlot_->setRange(dbMin_, dbMax_);
  splitRatio_ = cfg.splitRatio;
  squelchDb_ = cfg.squelchDb;
  receiver_.setSquelchDb(squelchDb_);
  deemphasisIndex_ = std::clamp(cfg.deemphasisIndex, 0, kDeemphasisChoiceCount - 1);
  receiver_.setDeemphasisUs(kDeemphasisValuesUs[deemphasisIndex_]);
  stereoEnabled_ = cfg.stereoEnabled;
  receiver_.setStereoEnabled(stereoEnabled_);
  nrEnabled_ = cfg.nrEnabled;
  nrStrength_ = cfg.nrStrength;
  receiver_.setNoiseReductionStrength(nrStrength_);
  receiver_.setNoiseReductionEnabled(nrEnabled_);
  notchFreqHz_ = static_cast<float>(cfg.notchFreqHz);
  notchQ_ = static_cast<float>(cfg.notchQ);
  receiver_.setNotchFrequencyHz(cfg.notchFreqHz);
  receiver_.setNotchQ(cfg.notchQ);
  notchEnabled_ = cfg.notchEnabled;
  receiver_.setNotchEnabled(notchEnabled_);
  autoNotch_ = cfg.autoNotch;
  receiver_.setAutoNotchEnabled(autoNotch_);
  bandPlanOverlay_ = cfg.bandPlanOverlay;

  mapWindowWidth_ = cfg.mapWindowWidth;
  mapWindowHeight_ = cfg.mapWindowHeight;
  mapWindowX_ = cfg.mapWindowX;
  mapWindowY_ = cfg.mapWindowY;
  catalogueUrl_ = cfg.pluginCatalogueUrl;
  std::snprintf(catalogueUrlInput_, sizeof catalogueUrlInput_, "%s", catalogueUrl_.c_str());
  pluginBrowserOpen_ = cfg.pluginBrowserOpen;
  pluginLastUpdateCheck_ = cfg.pluginLastUpdateCheck;
  plugins_.choices().tuneAllowed = cfg.pluginTuneAllowed;
  plugins_.choices().stopped = cfg.pluginsStopped;
  plugins_.choices().muteOverride = cfg.pluginMuteOverride;
  refreshPluginRunner();

  // Mode names are matched exactly; an unknown name leaves the mode as it is.
  for (int i = 0; i < kUiModeCount; ++i) {
    if (cfg.mode == uiModeLabel(i)) {
      uiMode_ = i;
      receiver_.setMode(uiModeToDsp(i));
      break;
    }
  }

  // Source. A file or device that does not open leaves the signal generator, which then takes
  // the saved centre frequency below.
  if (cfg.sourceKind == "file") {
    std::unique_ptr<source::IqFileSource> file = source::makeIqFileSource();
    if (file->open(cfg.iqFilePath)) {
      file->setCenterFrequencyHz(cfg.centerHz);
      std::snprintf(iqPathInput_, sizeof iqPathInput_, "%s", cfg.iqFilePath.c_str());
      iqFilePath_ = cfg.iqFilePath;
      ++sourceGeneration_;
      receiver_.setSource(std::move(file));
      sourceKind_ = "file";
      sourceIndex_ = 1;
      followSourceRate();
    } else {
      sourceStatus_ = file->lastError();
    }
  } else if (cfg.sourceKind == "soapy" && !cfg.soapyArgs.empty()) {
    applySavedSoapySource(cfg);
  }
  if (sourceKind_ == "siggen") receiver_.activeSource()->setCenterFrequencyHz(cfg.centerHz);

  remote_.web.enabled = cfg.webEnabled;
  remote_.web.bindAddress = cfg.webBindAddress;
  remote_.web.port = cfg.webPort;
  remote_.web.username = cfg.webUsername;
  remote_.web.passwordRecord = cfg.webPasswordRecord;
  remote_.loadWebSettings();
  remote_.catEnabled = cfg.catEnabled;
  remote_.catBindAll = cfg.catBindAll;
  remote_.catPort = cfg.catPort;
  remote_.refreshCatServer();

  // Bandwidth: at most 0.9 of the channel rate, at least 3 kHz (NaN gives 3 kHz).
  double limit = receiver_.channelRateHz() * kMaxBandwidthShare;
  double bw = cfg.bandwidthHz > limit ? limit : cfg.bandwidthHz;
  bw = bw >= kMinBandwidthHz ? bw : kMinBandwidthHz;
  bandwidthHz_ = bw;
  receiver_.setBandwidthHz(bw);
  bandwidthIndex_ = nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, bw);

  // VFO offset: the channel must stay inside the captured band.
  const double vfo = vfoOffsetInBand(cfg.vfoOffsetHz, receiver_.sampleRateHz(), bw);
  receiver_.setVfoOffsetHz(vfo);
  vfoKHz_ = static_cast<float>(vfo / 1000.0);
}

app::Config AppWindow::currentConfig() const {
  dsp::Receiver& rx = receiver_;
  app::Config cfg;
  cfg.sourceKind = sourceKind_;
  cfg.soapyAntenna = soapyAntenna_;
  cfg.soapyArgs = soapyArgs_;
  cfg.iqFilePath = iqFilePath_;
  source::IqSource* src = rx.activeSource();
  cfg.centerHz = src->centerFrequencyHz();
  cfg.mode = uiModeLabel(std::clamp(uiMode_, 0, kUiModeCount - 1));
  cfg.bandwidthHz = bandwidthHz_;
  cfg.squelchDb = squelchDb_;
  cfg.volume = volume_;
  cfg.dbMin = dbMin_;
  cfg.dbMax = dbMax_;
  cfg.splitRatio = splitRatio_;
  cfg.vfoOffsetHz = rx.vfoOffsetHz();
  cfg.sampleRateHz = src->sampleRateHz();
  cfg.stereoEnabled = stereoEnabled_;
  cfg.deemphasisIndex = deemphasisIndex_;
  cfg.nrEnabled = nrEnabled_;
  cfg.nrStrength = nrStrength_;
  cfg.notchEnabled = notchEnabled_;
  cfg.notchFreqHz = notchFreqHz_;
  cfg.notchQ = notchQ_;
  cfg.autoNotch = autoNotch_;
  cfg.bandPlanOverlay = bandPlanOverlay_;
  cfg.mapWindowWidth = mapWindowWidth_;
  cfg.mapWindowHeight = mapWindowHeight_;
  cfg.mapWindowX = mapWindowX_;
  cfg.mapWindowY = mapWindowY_;
  cfg.pluginCatalogueUrl = catalogueUrl_;
  cfg.pluginBrowserOpen = pluginBrowserOpen_;
  cfg.pluginLastUpdateCheck = pluginLastUpdateCheck_;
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
  fillUsageRecord(cfg);
  cfg.telemetryCleanExit = shuttingDown_;
  return cfg;
}

bool AppWindow::saveConfigNow(const app::Config& cfg) {
  std::string error;
  if (app::saveConfig(configPath_, cfg, error)) return true;
  std::fprintf(stderr, "selvane: %s\n", error.c_str());
  return false;
}

void AppWindow::followSourceRate() {
  double rate = receiver_.activeSource()->sampleRateHz();
  if (!(rate > 0.0)) return;
  if (!receiver_.setSampleRate(rate)) sourceStatus_ = rateFollowRefusal(rate, receiver_.sampleRateHz());
  // A narrower band must not leave the VFO beyond its edge, where only an alias is heard.
  const double vfo = vfoOffsetInBand(receiver_.vfoOffsetHz(), receiver_.sampleRateHz(), bandwidthHz_);
  if (vfo != receiver_.vfoOffsetHz()) {
    receiver_.setVfoOffsetHz(vfo);
    vfoKHz_ = static_cast<float>(vfo / 1000.0);
  }
  // A take's header names the rate it was started with: close it rather than mix rates.
  if (iqRecorder_.isOpen() && iqTakeRateChanged(iqTakeRateHz_, receiver_.sampleRateHz())) {
    receiver_.setIqRecorder(nullptr);
    iqRecorder_.close();
  }
  refreshPluginRunner();
}

void AppWindow::maybeAutosave(double nowSeconds) {
  if (configPath_.empty()) return;
  app::Config snapshot = currentConfig();
  autosaveStep(snapshot, savedConfig_, pendingConfig_, configChangedAt_, nowSeconds,
               app::configsEqual, [this](const app::Config& c) { return saveConfigNow(c); });
}

}  // namespace selvane::gui
