// The window's side of the remote control: the status published for the servers each frame,
// the queued web and CAT requests applied on the GUI thread, and the CAT control section.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "dsp/mode.h"
#include "gui/app_window.h"
#include "gui/cat_panel_text.h"
#include "gui/remote_apply_rules.h"
#include "gui/remote_status.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

void AppWindow::publishStatus() {
  source::IqSource* src = receiver_.activeSource();
  net::RadioStatus s;
  s.running = receiver_.isRunning();
  s.faulted = receiver_.hasError();
  s.faultMessage = receiver_.lastError();
  s.centerHz = src->centerFrequencyHz();
  s.sampleRateHz = src->sampleRateHz();
  s.sourceName = src->name();
  s.vfoOffsetHz = receiver_.vfoOffsetHz();
  s.bandwidthHz = bandwidthHz_;
  s.mode = uiModeLabel(uiMode_);
  s.signalDb = receiver_.signalDb();
  s.stereoActive = receiver_.stereoActive();
  s.squelchDb = squelchDb_;
  s.volume = volume_;
  s.dbMin = dbMin_;
  s.dbMax = dbMax_;
  s.deemphasisIndex = deemphasisIndex_;
  s.nrEnabled = nrEnabled_;
  s.nrStrength = nrStrength_;
  s.notchEnabled = notchEnabled_;
  s.notchFreqHz = notchFreqHz_;
  s.notchQ = notchQ_;
  s.autoNotch = autoNotch_;
  s.autoNotchEngaged = receiver_.autoNotchEngaged();
  s.autoNotchFreqHz = receiver_.autoNotchFrequencyHz();
  s.stereoEnabled = stereoEnabled_;
  s.pilotLocked = receiver_.pilotLocked();
  const dsp::RdsSnapshot rds = receiver_.rdsSnapshot();
  s.rdsSynced = rds.synced;
  s.rdsPiValid = rds.state.piValid;
  s.rdsPi = rds.state.pi;
  s.rdsPsValid = rds.state.psValid;
  s.rdsPs = rds.state.ps;
  s.rdsRadioText = rds.state.radiotext;
  s.rdsPty = rds.state.pty;
  s.rdsTp = rds.state.tp;
  s.rdsTa = rds.state.ta;
  s.rdsGroups = rds.state.groups;
  s.rdsErrors = rds.state.blockErrors;
  s.sourceKind = sourceKind_;
  s.soapyArgs = soapyArgs_;
  s.antenna = soapyAntenna_;
  s.antennas = soapyAntennas_;
  s.devices = statusDevices(soapyDevices_, sourceKind_, soapyArgs_, s.sourceName);
  s.gains = statusGains(soapyGainNames_, soapyGainsDb_);
  s.agcSupported = soapyHasAutoGain_;
  s.agc = soapyAutoGain_;
  s.sourceBusy = soapyScanRunning_ || soapyOpenRunning_;
  s.sourceError = sourceStatus_;
  s.iqRecording = iqRecorder_.isOpen();
  s.iqBytes = iqRecorder_.bytesWritten();
  s.audioRecording = audioRecorder_.isOpen();
  s.audioBytes = audioRecorder_.bytesWritten();
  s.audioMutedBy = mutingPluginNames();
  s.recordDir = recordingsFolder_;
  s.recordError = recorderError_;
  s.bookmarks = bookmarks_.entries();
  s.scannerActive = scanner_.state != Scanner::kIdle;
  s.scannerState = scannerStatusName(scanner_.state);
  s.scanStartHz = scannerSettings_.start * 1e6;
  s.scanStopHz = scannerSettings_.stop * 1e6;
  s.scanStepHz = scannerSettings_.step * 1000.0;

  const double centerHz = s.centerHz;
  const double spanHz = receiver_.sampleRateHz();
  remote_.published().publish(std::move(s), spectrumFrame_.binsDb, spectrumFrame_.seq, centerHz,
                              spanHz);
}

void AppWindow::applyRemoteCommands() { applyRemoteCommandsAt(ImGui::GetTime() * 1000.0); }

void AppWindow::applyRemoteCommandsAt(double uiClockMs) {
  for (const net::ControlRequest& r : remote_.takeRequests()) applyRemoteRequest(r, uiClockMs);
}

void AppWindow::applyRemoteRequest(const net::ControlRequest& r, double uiClockMs) {
  // A request naming a device that the last scan did not return is refused whole: its other
  // settings were meant for that device.
  if (namesUnknownDevice(r, soapyDevices_)) {
    sourceStatus_ = kNoMatchingDevice;
    return;
  }

  if (r.running) {
    if (*r.running)
      receiver_.start();
    else
      receiver_.stop();
  }
  if (r.centerHz) retune(*r.centerHz);
  if (r.mode) {
    const int ui = dspModeToUi(*r.mode);
    if (ui >= 0) selectUiMode(ui);  // also resets the bandwidth to the mode's default
  }
  if (r.bandwidthHz) {
    const double limited =
        std::max(std::min(*r.bandwidthHz, 0.9 * receiver_.channelRateHz()), 3000.0);
    bandwidthHz_ = limited;
    receiver_.setBandwidthHz(limited);
    bandwidthIndex_ = nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, limited);
  }
  if (r.vfoOffsetHz) {
    const double offset =
        clampedVfoOffset(*r.vfoOffsetHz, 0.0, receiver_.sampleRateHz(), bandwidthHz_);
    receiver_.setVfoOffsetHz(offset);
    vfoKHz_ = static_cast<float>(offset / 1000.0);
  }
  if (r.squelchDb) {
    squelchDb_ = static_cast<float>(*r.squelchDb);
    receiver_.setSquelchDb(squelchDb_);
  }
  if (r.volume) {
    volume_ = static_cast<float>(*r.volume);
    receiver_.audioOutput().setVolume(volume_);
  }
  if (r.dbMin || r.dbMax) {
    const DisplayRange range = remoteDisplayRange(r.dbMin, r.dbMax, dbMin_, dbMax_);
    dbMin_ = range.dbMin;
    dbMax_ = range.dbMax;
    spectrumPlot_->setRange(dbMin_, dbMax_);
  }
  if (r.deemphasisIndex) {
    deemphasisIndex_ = std::clamp(*r.deemphasisIndex, 0, kDeemphasisChoiceCount - 1);
    receiver_.setDeemphasisUs(kDeemphasisValuesUs[deemphasisIndex_]);
  }
  if (r.stereoEnabled) {
    stereoEnabled_ = *r.stereoEnabled;
    receiver_.setStereoEnabled(stereoEnabled_);
  }
  if (r.nrEnabled) {
    nrEnabled_ = *r.nrEnabled;
    receiver_.setNoiseReductionEnabled(nrEnabled_);
  }
  if (r.nrStrength) {
    nrStrength_ = static_cast<float>(*r.nrStrength);
    receiver_.setNoiseReductionStrength(nrStrength_);
  }
  if (r.notchEnabled) {
    notchEnabled_ = *r.notchEnabled;
    receiver_.setNotchEnabled(notchEnabled_);
  }
  if (r.notchFreqHz) {
    notchFreqHz_ = static_cast<float>(*r.notchFreqHz);
    receiver_.setNotchFrequencyHz(notchFreqHz_);
  }
  if (r.notchQ) {
    notchQ_ = static_cast<float>(*r.notchQ);
    receiver_.setNotchQ(notchQ_);
  }
  if (r.autoNotch) {
    autoNotch_ = *r.autoNotch;
    receiver_.setAutoNotchEnabled(autoNotch_);
  }

  if (r.scanDevices && *r.scanDevices) scanSoapy();
  // The open device before this request: a device chosen below opens in the background.
  source::SoapySource* device = soapySource_;
  const std::string openArgs = soapyArgs_;
  if (r.sourceKind) {
    if (*r.sourceKind == "siggen") {
      selectSource(0);
    } else if (r.soapyArgs) {
      selectSource(2 + findScannedDevice(soapyDevices_, *r.soapyArgs));
    }
  }
  if (device && device == soapySource_ && deviceSettingsApply(r, openArgs)) {
    if (r.antenna) {
      if (device->setAntenna(*r.antenna))
        soapyAntenna_ = device->antenna();
      else
        sourceStatus_ = device->lastError();
    }
    if (r.sampleRateHz) {
      if (device->setSampleRateHz(*r.sampleRateHz))
        followSourceRate();
      else
        sourceStatus_ = device->lastError();
    }
    if (r.gainName && r.gainDb) {
      if (device->setGainDb(*r.gainName, *r.gainDb)) {
        for (size_t i = 0; i < soapyGainNames_.size() && i < soapyGainsDb_.size(); ++i)
          if (soapyGainNames_[i] == *r.gainName) soapyGainsDb_[i] = static_cast<float>(*r.gainDb);
      } else {
        sourceStatus_ = device->lastError();
      }
    }
    if (r.agc && soapyHasAutoGain_) {
      if (device->setAutoGain(*r.agc))
        soapyAutoGain_ = *r.agc;
      else
        sourceStatus_ = device->lastError();
    }
  }

  if (r.recordIq) setIqRecording(*r.recordIq, uiClockMs / 1000.0);
  if (r.recordAudio) setAudioRecording(*r.recordAudio, uiClockMs / 1000.0);

  if (r.bookmarkAdd) {
    app::Bookmark b;
    b.name = *r.bookmarkAdd;
    b.freqHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
    b.mode = uiModeLabel(uiMode_);
    b.bandwidthHz = bandwidthHz_;
    bookmarks_.add(std::move(b));
    saveBookmarks();
  }
  if (r.bookmarkTune && static_cast<size_t>(*r.bookmarkTune) < bookmarks_.size()) {
    const app::Bookmark b = bookmarks_[static_cast<size_t>(*r.bookmarkTune)];
    selectBookmark(b);
  }
  if (r.bookmarkRemove && bookmarks_.removeAt(static_cast<size_t>(*r.bookmarkRemove)))
    saveBookmarks();

  storeScanRange(r, scannerSettings_);
  if (r.scannerActive) {
    if (*r.scannerActive) {
      applyScannerSettings();
      startScanner(scanner_, uiClockMs);
      scanHasTuned_ = false;
    } else {
      stopScanner(scanner_);
    }
  }
}

void AppWindow::setIqRecording(bool on, double nowSeconds) {
  if (!on) {
    receiver_.setIqRecorder(nullptr);
    iqRecorder_.close();
    return;
  }
  if (iqRecorder_.isOpen()) return;
  std::string error;
  const double rate = receiver_.sampleRateHz();
  if (iqRecorder_.start(audio::WavWriter::kIq, recordingsFolder_, rate, error)) {
    iqTakeRateHz_ = rate;
    iqTakeStart_ = nowSeconds;
    receiver_.setIqRecorder(&iqRecorder_);
    recorderError_.clear();
  } else {
    recorderError_ = error;
  }
}

void AppWindow::setAudioRecording(bool on, double nowSeconds) {
  if (!on) {
    receiver_.setAudioRecorder(nullptr);
    audioRecorder_.close();
    return;
  }
  if (audioRecorder_.isOpen()) return;
  std::string error;
  if (audioRecorder_.start(audio::WavWriter::kAudio, recordingsFolder_, 48000.0, error)) {
    audioTakeStart_ = nowSeconds;
    receiver_.setAudioRecorder(&audioRecorder_);
    recorderError_.clear();
  } else {
    recorderError_ = error;
  }
}

void AppWindow::drawCatPanel() {
  const bool open = ImGui::CollapsingHeader("CAT control (rigctld)");
  layoutProbe_.noteLastItem("cat_header");
  if (!open) return;
  notePanelUsed("cat");
  ImGui::TextWrapped("%s",
                     "Lets logging and digital-mode software drive this receiver over the protocol "
                     "Hamlib's rigctld speaks. Point the client at this machine's address on the "
                     "port below and choose a Hamlib \"NET rigctl\" radio.");
  bool changed = ImGui::Checkbox("Accept CAT connections", &remote_.catEnabled);
  if (ImGui::InputInt("Port##cat", &remote_.catPort, 1, 100)) {
    remote_.catPort = catPortWithinRange(remote_.catPort);
    changed = true;
  }
  changed |= ImGui::Checkbox("Reachable from other machines", &remote_.catBindAll);
  if (changed) remote_.restartCatServer();

  if (remote_.catBindAll)
    ImGui::TextColored(ImVec4(1.0f, 0.72f, 0.2f, 1.0f), "%s",
                       "This protocol has no password. Anything that can reach the port can "
                       "retune the receiver.");
  const net::CatServer& cat = remote_.catServer();
  if (!remote_.catError.empty()) {
    ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.45f, 0.45f, 1.0f));
    ImGui::TextWrapped("%s", remote_.catError.c_str());
    ImGui::PopStyleColor();
  } else if (cat.isRunning()) {
    const std::string line = catListeningLine(remote_.catBindAll, remote_.catPort,
                                              cat.activeClients(), cat.commandCount());
    ImGui::TextUnformatted(line.c_str());
  } else {
    ImGui::TextDisabled("%s", "Not listening.");
  }
}

}  // namespace selvane::gui
