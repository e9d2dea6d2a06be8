// Source control: where the receiver's samples come from (the signal generator, an IQ file or a
// SoapySDR device), the device scan and open jobs, the device controls and the "Source" panel.
// Everything here runs on the GUI thread; only the two job bodies run elsewhere.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <future>
#include <utility>

#include "gui/app_window.h"
#include "gui/source_jobs.h"
#include "gui/ui_modes.h"
#include "source/iq_file_source.h"
#include "source/soapy_runtime.h"

namespace selvane::gui {
namespace {

const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);

void colouredWrapped(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

// What an RTL-SDR dongle needs on this system before any SDR program can see it.
constexpr const char* kDongleHelp =
    "RTL-SDR dongle? Linux also needs the DVB-T television driver kept away from it and access "
    "to the USB device. Blacklist dvb_usb_rtl28xxu (a line \"blacklist dvb_usb_rtl28xxu\" in a "
    "file under /etc/modprobe.d/), install the udev rules of the rtl-sdr package "
    "(https://osmocom.org/projects/rtl-sdr/wiki) and plug the dongle in again. Until that is "
    "done the dongle is invisible to every SDR application. lsusb lists an unconfigured dongle "
    "as \"RTL2838 DVB-T\" all the same.";

}  // namespace

void AppWindow::scanSoapy() {
  if (soapyScanRunning_ || soapyOpenRunning_) return;
  soapyScanStarted_ = true;
  soapyScanRunning_ = true;
  soapyScanJob_ = std::async(std::launch::async, [] { return source::enumerateSoapyDevices(); });
}

void AppWindow::selectSource(int index) {
  if (index == sourceIndex_) return;
  sourceStatus_.clear();
  if (index == 0) {
    soapySource_ = nullptr;
    soapyArgs_.clear();
    ++sourceGeneration_;
    receiver_.setSource(nullptr);  // back to the built-in generator
    sourceKind_ = "siggen";
    sourceIndex_ = 0;
    followSourceRate();
    return;
  }
  if (index == 1) {
    // The active source keeps running until a file is opened.
    sourceIndex_ = 1;
    return;
  }
  const int position = index - 2;
  if (position < 0 || position >= static_cast<int>(soapyDevices_.size())) return;
  if (soapyScanRunning_ || soapyOpenRunning_) return;
  const source::SoapyDeviceInfo& device = soapyDevices_[static_cast<size_t>(position)];
  const double centerHz = receiver_.activeSource()->centerFrequencyHz();
  soapyOpeningLabel_ = device.label;
  soapyOpenRunning_ = true;
  soapyOpenGeneration_ = sourceGeneration_;
  // The job gets copies only; the device stays invisible to others until the GUI thread takes it.
  soapyOpenJob_ = std::async(std::launch::async, runSoapyOpenJob, device.args, kSoapyOpenRateHz,
                             index, centerHz);
}

void AppWindow::openIqFile(const std::string& path) {
  std::unique_ptr<source::IqFileSource> file = source::makeIqFileSource();
  if (!file->open(path)) {
    sourceStatus_ = file->lastError();
    return;
  }
  // The file reports the current tuning.
  file->setCenterFrequencyHz(receiver_.activeSource()->centerFrequencyHz());
  soapySource_ = nullptr;
  soapyArgs_.clear();
  sourceStatus_.clear();
  ++sourceGeneration_;
  receiver_.setSource(std::move(file));
  sourceKind_ = "file";
  iqFilePath_ = path;
  followSourceRate();
}

void AppWindow::pollSourceJobs() {
  if (soapyScanRunning_ && jobReady(soapyScanJob_)) {
    soapyDevices_ = radioDevices(soapyScanJob_.get());
    soapyScanRunning_ = false;
    sourceIndex_ =
        sourceIndexAfterScan(sourceIndex_, soapySource_ != nullptr, soapyArgs_, soapyDevices_);
  }
  if (soapyOpenRunning_ && jobReady(soapyOpenJob_)) {
    SoapyOpenResult result = soapyOpenJob_.get();
    finishSourceOpen(result);
    soapyOpenRunning_ = false;
    soapyOpeningLabel_.clear();
  }
}

void AppWindow::setUpOpenedDevice(source::SoapySource& device, double sampleRateHz) {
  soapyRateIndex_ = nearestIndex(kSoapyRatesHz, kSoapyRateCount, sampleRateHz);
  // True when the device has a gain mode, which is now off.
  soapyHasAutoGain_ = device.setAutoGain(false);
  soapyAutoGain_ = false;
  soapyGainNames_ = device.gains();
  soapyGainsDb_.assign(soapyGainNames_.size(), kSoapyInitialGainDb);
  for (const std::string& name : soapyGainNames_) device.setGainDb(name, kSoapyInitialGainDb);
  soapyAntennas_ = device.antennas();
  if (!soapyAntenna_.empty()) device.setAntenna(soapyAntenna_);
  soapyAntenna_ = device.antenna();
}

void AppWindow::finishSourceOpen(SoapyOpenResult& result) {
  // Another source was installed while the open ran: the device is closed with the result.
  if (sourceGeneration_ != soapyOpenGeneration_) return;
  if (!result.source) {
    sourceStatus_ = openFailureText(result.error);
    return;
  }
  source::SoapySource& device = *result.source;
  if (!result.error.empty()) sourceStatus_ = result.error;  // the rate was refused
  setUpOpenedDevice(device, result.sampleRateHz);
  soapySource_ = &device;
  soapyArgs_ = result.args;
  ++sourceGeneration_;
  receiver_.setSource(std::move(result.source));
  sourceKind_ = "soapy";
  sourceIndex_ = result.sourceIndex;
  if (result.centerHz > 0.0) {
    retune(result.centerHz);
    std::string note = tuningNote(result.centerHz, receiver_.activeSource()->centerFrequencyHz());
    if (!note.empty()) sourceStatus_ = note;
  }
  followSourceRate();
}

std::unique_ptr<source::IqSource> AppWindow::openSavedSoapySource(const std::string& args,
                                                                  double sampleRateHz) {
  if (isSoundCardArgs(args)) {
    sourceStatus_ = "saved source was a sound card (driver=audio), not a radio - ignored";
    return nullptr;
  }
  std::unique_ptr<source::SoapySource> device = source::makeSoapySource();
  if (!device->open(args)) {
    sourceStatus_ = device->lastError();
    return nullptr;
  }
  if (!device->setSampleRateHz(sampleRateHz)) sourceStatus_ = device->lastError();
  setUpOpenedDevice(*device, sampleRateHz);
  return device;
}

void AppWindow::applySavedSoapySource(const app::Config& cfg) {
  soapyAntenna_ = cfg.soapyAntenna;
  std::unique_ptr<source::IqSource> opened = openSavedSoapySource(cfg.soapyArgs, cfg.sampleRateHz);
  if (!opened) return;  // the status line says why
  opened->setCenterFrequencyHz(cfg.centerHz);
  soapySource_ = static_cast<source::SoapySource*>(opened.get());
  soapyArgs_ = cfg.soapyArgs;
  ++sourceGeneration_;
  receiver_.setSource(std::move(opened));
  sourceKind_ = "soapy";
  sourceIndex_ = -1;
  for (size_t i = 0; i < soapyDevices_.size(); ++i)
    if (soapyDevices_[i].args == soapyArgs_) sourceIndex_ = static_cast<int>(i) + 2;
  followSourceRate();
}

void AppWindow::reapOpenJob() { reapJob(soapyOpenJob_, soapyOpenRunning_); }
void AppWindow::reapScanJob() { reapJob(soapyScanJob_, soapyScanRunning_); }

void AppWindow::reapSourceJobs() {
  reapOpenJob();
  reapScanJob();
}

void AppWindow::drawSource() {
  if (!ImGui::CollapsingHeader("Source", ImGuiTreeNodeFlags_DefaultOpen)) return;

  if (receiver_.hasError()) {
    std::string error = receiver_.lastError();
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    ImGui::TextWrapped("Device stopped: %s", error.c_str());
    ImGui::PopStyleColor();
    ImGui::TextWrapped(
        "Reconnect it and pick the source again, or switch to the signal generator.");
  }

  const bool busy = soapyScanRunning_ || soapyOpenRunning_;
  if (busy) {
    ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
    if (soapyOpenRunning_)
      ImGui::Text("Opening %s...", soapyOpeningLabel_.c_str());
    else
      ImGui::TextUnformatted("Scanning for devices...");
    ImGui::PopStyleColor();
  }

  // The source list. A click is carried out after the list is closed again.
  const int deviceCount = static_cast<int>(soapyDevices_.size());
  std::string preview;
  if (sourceIndex_ == 0)
    preview = "Signal generator";
  else if (sourceIndex_ == 1)
    preview = "IQ file";
  else if (sourceIndex_ >= 2 && sourceIndex_ - 2 < deviceCount)
    preview = soapyDevices_[static_cast<size_t>(sourceIndex_ - 2)].label;
  else
    preview = receiver_.sourceName();
  int chosen = -1;
  ImGui::BeginDisabled(busy);
  ImGui::SetNextItemWidth(-FLT_MIN);
  if (ImGui::BeginCombo("##source_select", preview.c_str())) {
    if (!soapyScanStarted_) scanSoapy();
    if (ImGui::Selectable("Signal generator", sourceIndex_ == 0)) chosen = 0;
    if (ImGui::Selectable("IQ file", sourceIndex_ == 1)) chosen = 1;
    for (int i = 0; i < deviceCount; ++i) {
      ImGui::PushID(i);
      if (ImGui::Selectable(soapyDevices_[static_cast<size_t>(i)].label.c_str(),
                            sourceIndex_ == i + 2))
        chosen = i + 2;
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::Button("Refresh")) scanSoapy();
  ImGui::EndDisabled();
  if (chosen >= 0) selectSource(chosen);

  if (soapyScanStarted_ && !soapyScanRunning_ && !soapyOpenRunning_ && soapyDevices_.empty())
    drawSourceDeviceHelp();

  if (sourceIndex_ == 1) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60.0f);
    ImGui::InputText("##iq_path", iqPathInput_, sizeof iqPathInput_);
    ImGui::SameLine();
    if (ImGui::Button("Open")) openIqFile(iqPathInput_);
  }

  if (soapySource_) drawSourceDeviceControls();

  if (!sourceStatus_.empty()) colouredWrapped(kErrorColour, sourceStatus_);
}

// Help under an empty device list: why nothing was found and where the program looked. The
// module and root lists are read again in every frame this is shown.
void AppWindow::drawSourceDeviceHelp() {
  ImGui::Separator();
  ImGui::PushStyleColor(ImGuiCol_Text, kWarningColour);
  ImGui::TextUnformatted("No radio hardware found");
  ImGui::PopStyleColor();
  ImGui::TextWrapped(
      "Orbalt reaches radios through SoapySDR vendor modules, which are a separate install. The "
      "signal generator and IQ file playback need no hardware.");
  const std::vector<std::string> modules = source::soapyModules();
  const std::vector<source::VendorRoot> roots = source::soapyVendorRoots();
  ImGui::TextWrapped("%s", moduleHelpText(modules.size()).c_str());
  ImGui::TextWrapped("%s", kDongleHelp);
  if (ImGui::TreeNode("Where Orbalt looked")) {
    if (roots.empty()) {
      ImGui::PushStyleColor(ImGuiCol_Text, ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled));
      ImGui::TextWrapped("no vendor SDR installation detected");
      ImGui::PopStyleColor();
    } else {
      for (const source::VendorRoot& r : roots)
        ImGui::TextWrapped("found %s at %s", r.label.c_str(), r.root.c_str());
    }
    for (const std::string& path : source::soapySearchPaths())
      ImGui::TextWrapped("search: %s", path.c_str());
    for (const std::string& module : modules) ImGui::TextWrapped("module: %s", module.c_str());
    ImGui::TreePop();
  }
  ImGui::Separator();
}

void AppWindow::drawSourceDeviceControls() {
  source::SoapySource& device = *soapySource_;

  ImGui::SetNextItemWidth(120.0f);
  int rate = soapyRateIndex_;
  if (ImGui::Combo("Rate", &rate, kSoapyRateLabels, kSoapyRateCount) && rate != soapyRateIndex_) {
    soapyRateIndex_ = rate;  // the choice stays even when the device refuses it
    if (device.setSampleRateHz(kSoapyRatesHz[rate]))
      followSourceRate();
    else
      sourceStatus_ = device.lastError();
  }
  ImGui::SameLine();
  ImGui::Text("actual %.4g MS/s", device.sampleRateHz() / 1e6);

  if (soapyAntennas_.size() >= 2) {
    std::string chosen;
    if (ImGui::BeginCombo("Antenna", soapyAntenna_.c_str())) {
      for (size_t i = 0; i < soapyAntennas_.size(); ++i) {
        const std::string& name = soapyAntennas_[i];
        const bool current = name == soapyAntenna_;
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(name.c_str(), current) && !current) chosen = name;
        if (current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (!chosen.empty()) {
      if (device.setAntenna(chosen))
        soapyAntenna_ = device.antenna();
      else
        sourceStatus_ = device.lastError();
    }
  } else if (!soapyAntenna_.empty()) {
    ImGui::Text("Antenna: %s", soapyAntenna_.c_str());
  }

  if (!soapyHasAutoGain_) {
    ImGui::TextDisabled("Auto gain: not supported");
  } else {
    const bool before = soapyAutoGain_;
    if (ImGui::Checkbox("Auto gain", &soapyAutoGain_) && !device.setAutoGain(soapyAutoGain_)) {
      sourceStatus_ = device.lastError();
      soapyAutoGain_ = before;
    }
  }

  ImGui::BeginDisabled(soapyAutoGain_);
  for (size_t i = 0; i < soapyGainNames_.size() && i < soapyGainsDb_.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    if (ImGui::SliderFloat(soapyGainNames_[i].c_str(), &soapyGainsDb_[i], 0.0f, 60.0f, "%.0f dB") &&
        !device.setGainDb(soapyGainNames_[i], soapyGainsDb_[i]))
      sourceStatus_ = device.lastError();
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

}  // namespace selvane::gui
