/*
 * Pure helpers that check a remote request against the window's lists and current values. They
 * match devices, catalogue entries and plugin presets by exact string, with -1 or null meaning no
 * match. They also fit display and scan values into the window's units and limits.
 */
#include "gui/remote_apply_rules.h"

namespace selvane::gui {

DisplayRange remoteDisplayRange(const std::optional<double>& dbMin,
                                const std::optional<double>& dbMax, float currentMin,
                                float currentMax) {
  DisplayRange r;
  r.dbMin = dbMin ? static_cast<float>(*dbMin) : currentMin;
  r.dbMax = dbMax ? static_cast<float>(*dbMax) : currentMax;
  // The given edge wins. For example, a given dbMin of -20 with a current dbMax of -15 fails -20
  // <= -25, so dbMin becomes -25. When only dbMax was given, or neither, dbMax moves up instead.
  if (r.dbMin > r.dbMax - 10.0f) {
    if (dbMin)
      r.dbMin = r.dbMax - 10.0f;
    else
      r.dbMax = r.dbMin + 10.0f;
  }
  return r;
}

int findScannedDevice(const std::vector<source::SoapyDeviceInfo>& devices, const std::string& args) {
  for (std::size_t i = 0; i < devices.size(); ++i)
    if (devices[i].args == args) return static_cast<int>(i);
  return -1;
}

bool namesUnknownDevice(const net::ControlRequest& request,
                        const std::vector<source::SoapyDeviceInfo>& devices) {
  return request.sourceKind && *request.sourceKind == "soapy" && request.soapyArgs &&
         findScannedDevice(devices, *request.soapyArgs) < 0;
}

bool deviceSettingsApply(const net::ControlRequest& request, const std::string& openArgs) {
  return !request.soapyArgs || *request.soapyArgs == openArgs;
}

int findCatalogueEntry(const std::vector<core::PluginCatalogEntry>& catalogue, const std::string& id) {
  for (std::size_t i = 0; i < catalogue.size(); ++i)
    if (catalogue[i].id == id) return static_cast<int>(i);
  return -1;
}

void storeScanRange(const net::ControlRequest& request, ScannerSettings& panel) {
  // Hz become MHz for start and stop, and kHz for the step. For example, 145500000 becomes 145.5
  // and 12500 becomes 12.5.
  if (request.scanStartHz) panel.start = *request.scanStartHz / 1e6;
  if (request.scanStopHz) panel.stop = *request.scanStopHz / 1e6;
  if (request.scanStepHz) panel.step = *request.scanStepHz / 1000.0;
}

bool usablePresetIndex(int index, unsigned presetCount) {
  return index >= 0 && static_cast<unsigned>(index) < presetCount &&
         static_cast<unsigned>(index) < kMaxStatusPresets;
}

bool usablePresetFrequency(double hz) { return hz > 0.0 && hz < 1e12; }

const core::LoadedPlugin* findRemotePreset(const std::vector<core::LoadedPlugin>& plugins,
                                           const std::string& pluginName, int index,
                                           PluginPreset& preset) {
  for (const core::LoadedPlugin& plugin : plugins) {
    // Plugins that are not loaded or have no preset table are skipped.
    if (plugin.name != pluginName || !plugin.loaded || !plugin.preset) continue;
    // The first plugin that passes decides the result, and a bad index or a failed get returns
    // null without trying later plugins of that name.
    if (!usablePresetIndex(index, plugin.preset->count())) return nullptr;
    preset = PluginPreset{};
    preset.size = 96;
    // The preset counts only when get returns 1 and the frequency lies strictly between 0 and 1e12
    // Hz.
    if (plugin.preset->get(static_cast<std::uint32_t>(index), &preset) != 1 ||
        !usablePresetFrequency(preset.frequencyHz))
      return nullptr;
    return &plugin;
  }
  return nullptr;
}

}  // namespace selvane::gui
