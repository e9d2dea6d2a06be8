// Source control: where the receiver's samples come from (the signal generator, an IQ file or a
// SoapySDR device), the device scan and open jobs, the device controls and the "Source" panel.
// Everything here runs on the GUI thread; only the two job bodies run elsewhere.
#include <imgui.h>

#include <cfloat>
#include <cstdio>
#include <future>
#include <string>
#include <utility>

#include "gui/app_window.h"
#include "gui/source_jobs.h"
#include "gui/ui_modes.h"
#include "gui/wrapped_text.h"
#include "source/iq_file_source.h"
#include "source/soapy_runtime.h"

namespace selvane::gui {
namespace {

// Status text from this file is always drawn in this colour, including neutral notes such as the
// tuning note set after an open.
const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);

// The text goes through "%s" so that a percent sign in an error message is printed and not read as
// a format directive.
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

// Only one background job runs at a time, so a scan is refused while a scan or an open is in
// flight; scanStarted records that a scan was asked for at least once.
void AppWindow::scanSoapy() {
  if (source_.scanRunning || source_.openRunning) return;
  source_.scanStarted = true;
  source_.scanRunning = true;
  // std::launch::async runs the enumeration on its own thread, so the frame is not held up;
  // pollSourceJobs collects the result.
  source_.scanJob = std::async(std::launch::async, [] { return source::enumerateSoapyDevices(); });
}

// Indices map as 0 for the signal generator, 1 for the IQ file and 2 onwards for devices[index -
// 2], so index 3 is the second device found; picking the current index does nothing.
void AppWindow::selectSource(int index) {
  if (index == source_.index) return;
  source_.status.clear();
  if (index == 0) {
    source_.device = nullptr;
    source_.soapyArgs.clear();
    // Bumping the generation makes finishSourceOpen discard any device open that was started
    // before this switch.
    ++source_.generation;
    receiver_.setSource(nullptr);  // back to the built-in generator
    source_.kind = "siggen";
    source_.index = 0;
    followSourceRate();
    return;
  }
  if (index == 1) {
    // The active source keeps running until a file is opened.
    source_.index = 1;
    return;
  }
  const int position = index - 2;
  // Indices past the list are dropped: with two devices, index 5 gives position 3, which is
  // ignored.
  if (position < 0 || position >= static_cast<int>(source_.devices.size())) return;
  // A device pick is dropped while a job runs, because a finishing scan replaces the devices
  // vector that the pick indexes.
  if (source_.scanRunning || source_.openRunning) return;
  const source::SoapyDeviceInfo& device = source_.devices[static_cast<size_t>(position)];
  // The current centre is passed to the job so that finishSourceOpen can retune the new device to
  // the same frequency.
  const double centerHz = receiver_.activeSource()->centerFrequencyHz();
  source_.openingLabel = device.label;
  source_.openRunning = true;
  // The generation at launch is kept so that finishSourceOpen can tell whether another source was
  // installed meanwhile.
  source_.openGeneration = source_.generation;
  // The job gets copies only; the device stays invisible to others until the GUI thread takes it.
  source_.openJob = std::async(std::launch::async, runSoapyOpenJob, device.args, kSoapyOpenRateHz,
                             index, centerHz);
}

void AppWindow::openIqFile(const std::string& path) {
  std::unique_ptr<source::IqFileSource> file = source::makeIqFileSource();
  // On failure only the status changes; the current source keeps running.
  if (!file->open(path)) {
    source_.status = file->lastError();
    return;
  }
  // The file reports the current tuning.
  file->setCenterFrequencyHz(receiver_.activeSource()->centerFrequencyHz());
  // source_.device points into the receiver's current source, so it is cleared before that source
  // is replaced.
  source_.device = nullptr;
  source_.soapyArgs.clear();
  source_.status.clear();
  ++source_.generation;
  receiver_.setSource(std::move(file));
  source_.kind = "file";
  source_.iqFilePath = path;
  followSourceRate();
}

// Each job's future is read only after jobReady reports it done, and its running flag is cleared
// straight after, so get() is called once per job.
void AppWindow::pollSourceJobs() {
  if (source_.scanRunning && jobReady(source_.scanJob)) {
    source_.devices = radioDevices(source_.scanJob.get());
    source_.scanRunning = false;
    // Device positions can change with a new list, so the selection is worked out again from
    // whether a device is open and its args.
    source_.index =
        sourceIndexAfterScan(source_.index, source_.device != nullptr, source_.soapyArgs, source_.devices);
  }
  if (source_.openRunning && jobReady(source_.openJob)) {
    SoapyOpenResult result = source_.openJob.get();
    finishSourceOpen(result);
    source_.openRunning = false;
    source_.openingLabel.clear();
  }
}

// The rate index is the list entry nearest the given rate; all named gains are reset to
// kSoapyInitialGainDb, both on the device and in the parallel gainsDb vector.
void AppWindow::setUpOpenedDevice(source::SoapySource& device, double sampleRateHz) {
  source_.rateIndex = nearestIndex(kSoapyRatesHz, kSoapyRateCount, sampleRateHz);
  // True when the device has a gain mode, which is now off.
  source_.hasAutoGain = device.setAutoGain(false);
  source_.autoGain = false;
  source_.gainNames = device.gains();
  source_.gainsDb.assign(source_.gainNames.size(), kSoapyInitialGainDb);
  for (const std::string& name : source_.gainNames) device.setGainDb(name, kSoapyInitialGainDb);
  source_.antennas = device.antennas();
  // A remembered antenna is requested first, then read back from the device, so the panel shows
  // what the device actually uses even when the request failed.
  if (!source_.soapyAntenna.empty()) device.setAntenna(source_.soapyAntenna);
  source_.soapyAntenna = device.antenna();
}

void AppWindow::finishSourceOpen(SoapyOpenResult& result) {
  // Another source was installed while the open ran: the device is closed with the result.
  if (source_.generation != source_.openGeneration) return;
  // A missing source means the open failed; the error is turned into the status text and nothing
  // is installed.
  if (!result.source) {
    source_.status = openFailureText(result.error);
    return;
  }
  source::SoapySource& device = *result.source;
  if (!result.error.empty()) source_.status = result.error;  // the rate was refused
  setUpOpenedDevice(device, result.sampleRateHz);
  source_.device = &device;
  source_.soapyArgs = result.args;
  // Like every other install, this bumps the generation so that older results are discarded.
  ++source_.generation;
  receiver_.setSource(std::move(result.source));
  source_.kind = "soapy";
  source_.index = result.sourceIndex;
  // A centre of zero or less means there was no tuning to carry over. tuningNote compares the
  // requested and the resulting centre, and a non-empty note replaces any refused-rate message in
  // the status.
  if (result.centerHz > 0.0) {
    retune(result.centerHz);
    std::string note = tuningNote(result.centerHz, receiver_.activeSource()->centerFrequencyHz());
    if (!note.empty()) source_.status = note;
  }
  followSourceRate();
}

// Unlike selectSource, this opens the device on the calling thread and waits for it.
std::unique_ptr<source::IqSource> AppWindow::openSavedSoapySource(const std::string& args,
                                                                  double sampleRateHz) {
  if (isSoundCardArgs(args)) {
    source_.status = "saved source was a sound card (driver=audio), not a radio - ignored";
    return nullptr;
  }
  std::unique_ptr<source::SoapySource> device = source::makeSoapySource();
  if (!device->open(args)) {
    source_.status = device->lastError();
    return nullptr;
  }
  // A refused rate only sets the status; the device is still set up and returned.
  if (!device->setSampleRateHz(sampleRateHz)) source_.status = device->lastError();
  setUpOpenedDevice(*device, sampleRateHz);
  return device;
}

void AppWindow::applySavedSoapySource(const app::Config& cfg) {
  // The saved antenna is stored before the open so that setUpOpenedDevice requests it on the new
  // device.
  source_.soapyAntenna = cfg.soapyAntenna;
  std::unique_ptr<source::IqSource> opened = openSavedSoapySource(cfg.soapyArgs, cfg.sampleRateHz);
  if (!opened) return;  // the status line says why
  opened->setCenterFrequencyHz(cfg.centerHz);
  // opened was created by makeSoapySource, so the downcast matches its real type.
  source_.device = static_cast<source::SoapySource*>(opened.get());
  source_.soapyArgs = cfg.soapyArgs;
  ++source_.generation;
  receiver_.setSource(std::move(opened));
  source_.kind = "soapy";
  // An index of -1 means the device is not in the scanned list, and the preview then falls back to
  // the receiver's source name; if several entries share the args, the last one wins.
  source_.index = -1;
  for (size_t i = 0; i < source_.devices.size(); ++i)
    if (source_.devices[i].args == source_.soapyArgs) source_.index = static_cast<int>(i) + 2;
  followSourceRate();
}

void AppWindow::reapOpenJob() { reapJob(source_.openJob, source_.openRunning); }
void AppWindow::reapScanJob() { reapJob(source_.scanJob, source_.scanRunning); }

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

  // While busy, the list and Refresh are disabled and a progress line names the device being
  // opened or the scan.
  const bool busy = source_.scanRunning || source_.openRunning;
  if (busy) {
    wrappedText(kWarningColour, source_.openRunning ? "Opening " + source_.openingLabel + "..."
                                                    : std::string("Scanning for devices..."));
  }

  // The source list. A click is carried out after the list is closed again.
  const int deviceCount = static_cast<int>(source_.devices.size());
  // Preview text follows the same index mapping as selectSource; an unknown index, such as -1
  // after a saved source, shows the receiver's own source name.
  std::string preview;
  if (source_.index == 0)
    preview = "Signal generator";
  else if (source_.index == 1)
    preview = "IQ file";
  else if (source_.index >= 2 && source_.index - 2 < deviceCount)
    preview = source_.devices[static_cast<size_t>(source_.index - 2)].label;
  else
    preview = receiver_.sourceName();
  int chosen = -1;
  ImGui::BeginDisabled(busy);
  ImGui::SetNextItemWidth(-FLT_MIN);
  const ImVec2 listPos = ImGui::GetCursorScreenPos();
  // Tests click the list only once it takes clicks.
  if (!busy)
    testRun_.layoutProbe.note("source_list", listPos.x, listPos.y, listPos.x + ImGui::GetContentRegionAvail().x,
                              listPos.y + ImGui::GetFrameHeight());
  if (ImGui::BeginCombo("##source_select", preview.c_str())) {
    // The first opening of the list starts the device scan, so no scan runs until the user looks.
    if (!source_.scanStarted) scanSoapy();
    if (ImGui::Selectable("Signal generator", source_.index == 0)) chosen = 0;
    if (ImGui::Selectable("IQ file", source_.index == 1)) chosen = 1;
    for (int i = 0; i < deviceCount; ++i) {
      // Two identical radios can share a label; PushID keeps their widget IDs distinct.
      ImGui::PushID(i);
      if (ImGui::Selectable(source_.devices[static_cast<size_t>(i)].label.c_str(),
                            source_.index == i + 2))
        chosen = i + 2;
      if (testRun_.layoutProbe.enabled())
        testRun_.layoutProbe.noteLastItem(("source_device" + std::to_string(i)).c_str());
      ImGui::PopID();
    }
    ImGui::EndCombo();
  }
  if (ImGui::Button("Refresh")) scanSoapy();
  testRun_.layoutProbe.noteLastItem("source_refresh");
  ImGui::EndDisabled();
  if (chosen >= 0) selectSource(chosen);

  // Help appears only after a scan has finished and found nothing, not before the first scan or
  // while one is still running.
  if (source_.scanStarted && !source_.scanRunning && !source_.openRunning && source_.devices.empty())
    drawSourceDeviceHelp();

  if (source_.index == 1) {
    ImGui::SetNextItemWidth(ImGui::GetContentRegionAvail().x - 60.0f);
    ImGui::InputText("##iq_path", source_.iqPathInput, sizeof source_.iqPathInput);
    ImGui::SameLine();
    if (ImGui::Button("Open")) openIqFile(source_.iqPathInput);
  }

  // The device controls need an open device; the generator and file sources leave source_.device
  // null.
  if (source_.device) drawSourceDeviceControls();

  if (!source_.status.empty()) {
    colouredWrapped(kErrorColour, source_.status);
    testRun_.layoutProbe.noteLastItem("source_status");
  }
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

// The caller must make sure source_.device is non-null.
void AppWindow::drawSourceDeviceControls() {
  source::SoapySource& device = *source_.device;

  ImGui::SetNextItemWidth(120.0f);
  // The choice goes into a copy so that picking the current rate again does nothing.
  int rate = source_.rateIndex;
  if (ImGui::Combo("Rate", &rate, kSoapyRateLabels, kSoapyRateCount) && rate != source_.rateIndex) {
    source_.rateIndex = rate;  // the choice stays even when the device refuses it
    if (device.setSampleRateHz(kSoapyRatesHz[rate]))
      followSourceRate();
    else
      source_.status = device.lastError();
  }
  testRun_.layoutProbe.noteLastItem("source_rate");
  ImGui::SameLine();
  // This shows the rate reported by the device, which can differ from the chosen list entry.
  ImGui::Text("actual %.4g MS/s", device.sampleRateHz() / 1e6);

  // The picker appears only when there is more than one antenna; a single antenna is shown as
  // text, and with none nothing is shown.
  if (source_.antennas.size() >= 2) {
    std::string chosen;
    if (ImGui::BeginCombo("Antenna", source_.soapyAntenna.c_str())) {
      for (size_t i = 0; i < source_.antennas.size(); ++i) {
        const std::string& name = source_.antennas[i];
        const bool current = name == source_.soapyAntenna;
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(name.c_str(), current) && !current) chosen = name;
        if (current) ImGui::SetItemDefaultFocus();
        ImGui::PopID();
      }
      ImGui::EndCombo();
    }
    if (!chosen.empty()) {
      // On success the name is read back from the device instead of trusting the chosen string.
      if (device.setAntenna(chosen))
        source_.soapyAntenna = device.antenna();
      else
        source_.status = device.lastError();
    }
  } else if (!source_.soapyAntenna.empty()) {
    ImGui::Text("Antenna: %s", source_.soapyAntenna.c_str());
  }

  if (!source_.hasAutoGain) {
    ImGui::TextDisabled("Auto gain: not supported");
  } else {
    const bool before = source_.autoGain;
    // If the device refuses the change, the checkbox goes back to its old value so that it matches
    // the device.
    if (ImGui::Checkbox("Auto gain", &source_.autoGain) && !device.setAutoGain(source_.autoGain)) {
      source_.status = device.lastError();
      source_.autoGain = before;
    }
  }

  ImGui::BeginDisabled(source_.autoGain);
  // The loop stops at the shorter of the two vectors, so a size mismatch cannot index past either.
  for (size_t i = 0; i < source_.gainNames.size() && i < source_.gainsDb.size(); ++i) {
    ImGui::PushID(static_cast<int>(i));
    // Each slider movement is sent at once, so dragging calls setGainDb for every change; the 0 to
    // 60 dB range is fixed and not read from the device.
    if (ImGui::SliderFloat(source_.gainNames[i].c_str(), &source_.gainsDb[i], 0.0f, 60.0f, "%.0f dB") &&
        !device.setGainDb(source_.gainNames[i], source_.gainsDb[i]))
      source_.status = device.lastError();
    ImGui::PopID();
  }
  ImGui::EndDisabled();
}

}  // namespace selvane::gui
