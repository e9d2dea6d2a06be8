// The window's side of the remote control: the status published for the servers each frame,
// the queued web and CAT requests applied on the GUI thread, and the CAT control section.
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <string>
#include <utility>

#include "core/bmp_encoder.h"
#include "dsp/mode.h"
#include "gui/app_window.h"
#include "gui/cat_panel_text.h"
#include "gui/remote_apply_rules.h"
#include "gui/remote_status.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"
#include "gui/wrapped_text.h"

namespace selvane::gui {

// Builds one full status record from the receiver, the panel state, the source, the recorder,
// bookmarks, scanner, plugins and store. It hands that record, with the current spectrum frame, to
// the published slot the servers read.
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
  s.bandwidthHz = radio_.bandwidthHz;
  s.mode = uiModeLabel(radio_.uiMode);
  s.signalDb = receiver_.signalDb();
  s.stereoActive = receiver_.stereoActive();
  s.squelchDb = radio_.squelchDb;
  s.volume = radio_.volume;
  s.dbMin = display_.dbMin;
  s.dbMax = display_.dbMax;
  s.deemphasisIndex = radio_.deemphasisIndex;
  s.nrEnabled = radio_.nrEnabled;
  s.nrStrength = radio_.nrStrength;
  s.notchEnabled = radio_.notchEnabled;
  s.notchFreqHz = radio_.notchFreqHz;
  s.notchQ = radio_.notchQ;
  s.autoNotch = radio_.autoNotch;
  s.autoNotchEngaged = receiver_.autoNotchEngaged();
  s.autoNotchFreqHz = receiver_.autoNotchFrequencyHz();
  s.stereoEnabled = radio_.stereoEnabled;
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
  s.sourceKind = source_.kind;
  s.soapyArgs = source_.soapyArgs;
  s.antenna = source_.soapyAntenna;
  s.antennas = source_.antennas;
  s.devices = statusDevices(source_.devices, source_.kind, source_.soapyArgs, s.sourceName);
  s.gains = statusGains(source_.gainNames, source_.gainsDb);
  s.agcSupported = source_.hasAutoGain;
  s.agc = source_.autoGain;
  s.sourceBusy = source_.scanRunning || source_.openRunning;
  s.sourceError = source_.status;
  s.iqRecording = recorder_.iq().isOpen();
  s.iqBytes = recorder_.iq().bytesWritten();
  s.audioRecording = recorder_.audio().isOpen();
  s.audioBytes = recorder_.audio().bytesWritten();
  s.audioMutedBy = mutingPluginNames();
  s.recordDir = recorder_.folder();
  s.recordError = recorder_.error();
  s.bookmarks = bookmarks_.list.entries();
  s.scannerActive = scan_.scanner.state != Scanner::kIdle;
  s.scannerState = scannerStatusName(scan_.scanner.state);
  // The scan settings hold start and stop in MHz and the step in kHz; 88.0 and 12.5 become
  // 88,000,000 Hz and 12,500 Hz.
  s.scanStartHz = scan_.settings.start * 1e6;
  s.scanStopHz = scan_.settings.stop * 1e6;
  s.scanStepHz = scan_.settings.step * 1000.0;
  s.decoded = statusDecodedLines(pluginsUi_.decoderLog);
  core::TrackInfoCache& info = plugins_.trackInfo();
  // Track details are looked up only while the info cache is active; otherwise each track gets a
  // null entry.
  s.tracks = statusTracks(plugins_.services().targets(),
                          [&info](const std::string& id, std::uint32_t kind) -> const core::TrackInfoEntry* {
                            return info.isActive() ? info.lookup(id, kind) : nullptr;
                          });
  const core::PluginChoices& choices = plugins_.choices();
  s.plugins = statusPlugins(plugins_.host().plugins(), choices.stopped, choices.tuneAllowed);
  const core::TileCache& tiles = plugins_.tiles();
  s.basemap.active = tiles.active();
  s.basemap.attribution = tiles.attribution();
  s.basemap.minZoom = tiles.minZoom();
  s.basemap.maxZoom = tiles.maxZoom();
  s.basemap.tileSize = tiles.tileSize();
  for (const core::DecodedImage& image : pluginWindows_.decodedImages)
    s.images.push_back({image.source, image.width, image.height, image.complete, image.revision});
  for (std::size_t i = 0; i < store_.catalogue.size(); ++i) {
    const core::PluginCatalogEntry& e = store_.catalogue[i];
    // The notice counts as accepted here: a legal notice alone never blocks in the status.
    s.catalogue.push_back({e.id, e.name, e.version, e.licence, e.summary, e.legalNotice,
                           isCatalogueEntryInstalled(e),
                           pluginInstallBlocker(static_cast<int>(i), true)});
  }
  s.catalogueStatus = store_.catalogueStatus;
  s.catalogueError = store_.catalogueError;
  s.catalogueBusy = store_.busy();
  s.installReport = store_.installReport;
  s.installError = store_.installError;

  // Read before the status is moved into publish, since s is not used after that.
  const double centerHz = s.centerHz;
  const double spanHz = receiver_.sampleRateHz();
  remote_.published().publish(std::move(s), centre_.spectrumFrame.binsDb, centre_.spectrumFrame.seq, centerHz,
                              spanHz);
}

// Runs only while the web server is up, and returns early when notePictureRevisions reports no
// change in the picture revisions. Otherwise it re-encodes every picture as BMP.
void AppWindow::publishImages() {
  if (!remote_.webRunning()) return;
  std::vector<std::uint64_t> revisions;
  for (const core::DecodedImage& image : pluginWindows_.decodedImages) revisions.push_back(image.revision);
  if (!notePictureRevisions(remote_.publishedImageRevisions, revisions)) return;
  std::vector<net::WebImage> images;
  for (const core::DecodedImage& image : pluginWindows_.decodedImages) {
    net::WebImage web;
    web.plugin = image.source;
    web.width = image.width;
    web.height = image.height;
    web.complete = image.complete;
    web.revision = image.revision;
    std::string error;
    // A picture whose encoding fails is still sent with an empty bitmap, so its size and revision
    // still reach the web side.
    if (!core::encodeBmp(image, web.bmp, error)) web.bmp.clear();
    images.push_back(std::move(web));
  }
  remote_.webServer.setImages(std::move(images));
}

void AppWindow::pumpTileRequests() {
  core::TileCache& tiles = plugins_.tiles();
  BasemapState basemap;
  basemap.active = tiles.active();
  basemap.attribution = tiles.attribution();
  basemap.tileSize = tiles.tileSize();
  // Hands the tile pump a fetch callback that reads RGB tiles from the cache and an encode
  // callback that turns them into BMP bytes; an encode failure gives empty bytes.
  pumpWebTiles(
      remote_.tilePump, basemap, remote_.webServer,
      [&tiles](std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t>& rgb) {
        return tiles.fetchTile(z, x, y, rgb);
      },
      [](std::vector<std::uint8_t> rgb, std::uint32_t size) {
        core::DecodedImage tile;
        tile.width = size;
        tile.height = size;
        tile.format = 2;  // RGB
        tile.pixels = std::move(rgb);
        std::vector<std::uint8_t> bmp;
        std::string error;
        if (!core::encodeBmp(tile, bmp, error)) bmp.clear();
        return bmp;
      });
}

// ImGui's clock is in seconds; the requests take milliseconds.
void AppWindow::applyRemoteCommands() { applyRemoteCommandsAt(ImGui::GetTime() * 1000.0); }

void AppWindow::applyRemoteCommandsAt(double uiClockMs) {
  // The whole frame's requests first, then one write: a flood of bookmark adds must not write
  // the file once per add.
  for (const net::ControlRequest& r : remote_.takeRequests()) applyOneRemoteRequest(r, uiClockMs);
  // Saves at most once for the whole batch, after every request has run.
  saveRemoteBookmarkChanges();
}

// The single-request path saves straight away, since no batch follows.
void AppWindow::applyRemoteRequest(const net::ControlRequest& r, double uiClockMs) {
  applyOneRemoteRequest(r, uiClockMs);
  saveRemoteBookmarkChanges();
}

// The flag is cleared before saving, so the same changes are not saved twice.
void AppWindow::saveRemoteBookmarkChanges() {
  if (!bookmarks_.unsaved) return;
  bookmarks_.unsaved = false;
  saveBookmarks();
}

// Applies one web or CAT request in a fixed order: run state, radio settings, display range,
// receiver extras, device choice and settings, recording, bookmarks, scan range, plugin store,
// presets and scanner.
void AppWindow::applyOneRemoteRequest(const net::ControlRequest& r, double uiClockMs) {
  if (r.running) {
    if (*r.running)
      receiver_.start();
    else
      receiver_.stop();
  }
  // The radio settings take the window's one path (its order and limits).
  RadioChange radio;
  radio.centerHz = r.centerHz;
  dsp::Mode mode = dsp::Mode::kWfm;
  // The mode is taken only if its index parses and maps to a UI mode; otherwise the request leaves
  // the mode alone.
  if (r.mode && dsp::modeFromIndex(*r.mode, mode) && dspModeToUi(mode) >= 0) radio.uiMode = dspModeToUi(mode);
  radio.bandwidthHz = r.bandwidthHz;
  radio.vfoOffsetHz = r.vfoOffsetHz;
  if (r.squelchDb) radio.squelchDb = static_cast<float>(*r.squelchDb);
  if (r.volume) radio.volume = static_cast<float>(*r.volume);
  applyRadioChange(radio);
  // Runs when either limit is sent; remoteDisplayRange merges it with the current range.
  if (r.dbMin || r.dbMax) {
    const DisplayRange range = remoteDisplayRange(r.dbMin, r.dbMax, display_.dbMin, display_.dbMax);
    display_.dbMin = range.dbMin;
    display_.dbMax = range.dbMax;
    centre_.spectrumPlot->setRange(display_.dbMin, display_.dbMax);
  }
  // These values are set here directly, with the same deemphasis clamp applyRadioChange uses.
  if (r.deemphasisIndex) {
    radio_.deemphasisIndex = std::clamp(*r.deemphasisIndex, 0, kDeemphasisChoiceCount - 1);
    receiver_.setDeemphasisUs(kDeemphasisValuesUs[radio_.deemphasisIndex]);
  }
  if (r.stereoEnabled) {
    radio_.stereoEnabled = *r.stereoEnabled;
    receiver_.setStereoEnabled(radio_.stereoEnabled);
  }
  if (r.nrEnabled) {
    radio_.nrEnabled = *r.nrEnabled;
    receiver_.setNoiseReductionEnabled(radio_.nrEnabled);
  }
  if (r.nrStrength) {
    radio_.nrStrength = static_cast<float>(*r.nrStrength);
    receiver_.setNoiseReductionStrength(radio_.nrStrength);
  }
  if (r.notchEnabled) {
    radio_.notchEnabled = *r.notchEnabled;
    receiver_.setNotchEnabled(radio_.notchEnabled);
  }
  if (r.notchFreqHz) {
    radio_.notchFreqHz = static_cast<float>(*r.notchFreqHz);
    receiver_.setNotchFrequencyHz(radio_.notchFreqHz);
  }
  if (r.notchQ) {
    radio_.notchQ = static_cast<float>(*r.notchQ);
    receiver_.setNotchQ(radio_.notchQ);
  }
  if (r.autoNotch) {
    radio_.autoNotch = *r.autoNotch;
    receiver_.setAutoNotchEnabled(radio_.autoNotch);
  }

  if (r.scanDevices && *r.scanDevices) scanSoapy();
  // The open device before this request: a device chosen below opens in the background.
  source::SoapySource* device = source_.device;
  // The device and its arguments are captured before any source switch, so the settings below
  // apply only to the device that was already open.
  const std::string openArgs = source_.soapyArgs;
  // A device the last scan did not return is neither opened nor set up; the request's other
  // steps still apply.
  const bool unknownDevice = namesUnknownDevice(r, source_.devices);
  if (r.sourceKind) {
    if (*r.sourceKind == "siggen") {
      selectSource(0);
    } else if (unknownDevice) {
      source_.status = kNoMatchingDevice;
    } else if (r.soapyArgs) {
      // Scanned devices come after two fixed sources in the source list: scanned device 0 is
      // source 2.
      selectSource(2 + findScannedDevice(source_.devices, *r.soapyArgs));
    }
  }
  // Device settings apply only when the same device is still open after the choice above and
  // deviceSettingsApply accepts the request against the earlier arguments.
  if (device && device == source_.device && !unknownDevice && deviceSettingsApply(r, openArgs)) {
    if (r.antenna) {
      // Each failure writes the device's last error into the source status, so a later failure
      // replaces an earlier message.
      if (device->setAntenna(*r.antenna))
        source_.soapyAntenna = device->antenna();
      else
        source_.status = device->lastError();
    }
    if (r.sampleRateHz) {
      if (device->setSampleRateHz(*r.sampleRateHz))
        followSourceRate();
      else
        source_.status = device->lastError();
    }
    if (r.gainName && r.gainDb) {
      if (device->setGainDb(*r.gainName, *r.gainDb)) {
        // On success the panel's copy of that gain is updated for every name that matches.
        for (size_t i = 0; i < source_.gainNames.size() && i < source_.gainsDb.size(); ++i)
          if (source_.gainNames[i] == *r.gainName) source_.gainsDb[i] = static_cast<float>(*r.gainDb);
      } else {
        source_.status = device->lastError();
      }
    }
    // The AGC request is ignored for devices without automatic gain.
    if (r.agc && source_.hasAutoGain) {
      if (device->setAutoGain(*r.agc))
        source_.autoGain = *r.agc;
      else
        source_.status = device->lastError();
    }
  }

  // The request clock is in milliseconds; recording start times are in seconds.
  if (r.recordIq) setIqRecording(*r.recordIq, uiClockMs / 1000.0);
  if (r.recordAudio) setAudioRecording(*r.recordAudio, uiClockMs / 1000.0);

  if (r.bookmarkAdd) {
    app::Bookmark b;
    b.name = *r.bookmarkAdd;
    // The bookmark is saved at the tuned frequency, the centre plus the VFO offset, with the
    // current mode and bandwidth.
    b.freqHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
    b.mode = uiModeLabel(radio_.uiMode);
    b.bandwidthHz = radio_.bandwidthHz;
    bookmarks_.list.add(std::move(b));
    bookmarks_.unsaved = true;
  }
  // An index at or past the end of the bookmark list is ignored.
  if (r.bookmarkTune && static_cast<size_t>(*r.bookmarkTune) < bookmarks_.list.size()) {
    const app::Bookmark b = bookmarks_.list[static_cast<size_t>(*r.bookmarkTune)];
    selectBookmark(b);
  }
  // Marks the list unsaved only when removeAt reports a removal.
  if (r.bookmarkRemove && bookmarks_.list.removeAt(static_cast<size_t>(*r.bookmarkRemove)))
    bookmarks_.unsaved = true;

  storeScanRange(r, scan_.settings);

  if (r.pluginFetch && *r.pluginFetch) startCatalogFetch();
  if (r.pluginInstall) {
    const int index = findCatalogueEntry(store_.catalogue, *r.pluginInstall);
    if (index < 0) {
      store_.installError = kNoCatalogueEntry;
    } else {
      // The notice counts as accepted only when the request says so; by default it is not.
      const std::string blocker = pluginInstallBlocker(index, r.acknowledgeNotice.value_or(false));
      if (blocker.empty())
        startInstall(store_.catalogue[static_cast<std::size_t>(index)]);
      else
        store_.installError = blocker;
    }
  }
  if (r.pluginRemove) removeInstalledPlugin(*r.pluginRemove);
  if (r.pluginTuneName && r.pluginTuneAllowed)
    setPluginTuneAllowed(*r.pluginTuneName, *r.pluginTuneAllowed);
  // The preset is applied only when findRemotePreset finds both the named plugin and the preset
  // index.
  if (r.pluginPresetName && r.pluginPresetIndex) {
    PluginPreset preset{};
    if (const core::LoadedPlugin* plugin = findRemotePreset(plugins_.host().plugins(), *r.pluginPresetName,
                                                             *r.pluginPresetIndex, preset))
      applyPluginPreset(*plugin, preset);
  }
  if (r.scannerActive) {
    // Starting applies the scanner settings first, starts at the request's clock, and clears
    // hasTuned for the new run.
    if (*r.scannerActive) {
      applyScannerSettings();
      startScanner(scan_.scanner, uiClockMs);
      scan_.hasTuned = false;
    } else {
      stopScanner(scan_.scanner);
    }
  }
}

void AppWindow::setIqRecording(bool on, double nowSeconds) {
  if (on)
    recorder_.startIq(receiver_, nowSeconds);
  else
    recorder_.stopIq(receiver_);
}

void AppWindow::setAudioRecording(bool on, double nowSeconds) {
  if (on)
    recorder_.startAudio(receiver_, nowSeconds);
  else
    recorder_.stopAudio(receiver_);
}

// Returns right after the header while it is collapsed; the header's layout is recorded either
// way.
void AppWindow::drawCatPanel() {
  const bool open = ImGui::CollapsingHeader("CAT control (rigctld)");
  testRun_.layoutProbe.noteLastItem("cat_header");
  if (!open) return;
  notePanelUsed("cat");
  ImGui::TextWrapped("%s",
                     "Lets logging and digital-mode software drive this receiver over the protocol "
                     "Hamlib's rigctld speaks. Point the client at this machine's address on the "
                     "port below and choose a Hamlib \"NET rigctl\" radio.");
  bool changed = ImGui::Checkbox("Accept CAT connections", &remote_.catEnabled);
  if (ImGui::InputInt("Port##cat", &remote_.catPort, 1, 100)) {
    // The port is clamped as soon as it is edited, before the server restarts on it.
    remote_.catPort = catPortWithinRange(remote_.catPort);
    changed = true;
  }
  changed |= ImGui::Checkbox("Reachable from other machines", &remote_.catBindAll);
  testRun_.layoutProbe.noteLastItem("cat_bind_all");
  // Restarts once per frame, however many of the three controls changed.
  if (changed) remote_.restartCatServer();

  if (remote_.catBindAll) {
    wrappedText(ImVec4(1.0f, 0.72f, 0.2f, 1.0f),
                "This protocol has no password. Anything that can reach the port can retune the receiver.");
    testRun_.layoutProbe.noteLastItem("cat_warning");
  }
  const net::CatServer& cat = remote_.catServer();
  // An error takes the place of the listening line.
  if (!remote_.catError.empty()) {
    wrappedText(ImVec4(1.0f, 0.45f, 0.45f, 1.0f), remote_.catError);
  } else if (cat.isRunning()) {
    wrappedText(catListeningLine(remote_.catBindAll, remote_.catPort, cat.activeClients(), cat.commandCount()));
  } else {
    ImGui::TextDisabled("%s", "Not listening.");
  }
  testRun_.layoutProbe.noteLastItem("cat_status");
}

}  // namespace selvane::gui
