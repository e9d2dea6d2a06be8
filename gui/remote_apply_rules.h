#pragma once
// Rules by which a remote change request reaches the window, apart from the window itself.
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

#include "core/plugin_catalogue.h"
#include "core/plugin_host.h"
#include "gui/scanner.h"
#include "net/remote_records.h"
#include "source/soapy_source.h"

namespace selvane::gui {

// The display range after a remote change of one or both edges: the edge that was given wins,
// the other moves to keep the two at least 10 dB apart.
struct DisplayRange {
  float dbMin = 0.0f;
  float dbMax = 0.0f;
};
DisplayRange remoteDisplayRange(const std::optional<double>& dbMin,
                                const std::optional<double>& dbMax, float currentMin,
                                float currentMax);

// Position in the scanned list of the device with exactly these arguments; -1 when none.
int findScannedDevice(const std::vector<source::SoapyDeviceInfo>& devices, const std::string& args);

// The text shown when a request names a device that the last scan did not return.
inline constexpr const char* kNoMatchingDevice =
    "no scanned device matches those arguments; rescan and try again";

// The request asks for a device ("soapy" with arguments) that the last scan did not return: the
// device is not selected and the device settings (antenna, rate, gain, automatic gain) are left
// out, while the request's other steps apply.
bool namesUnknownDevice(const net::ControlRequest& request,
                        const std::vector<source::SoapyDeviceInfo>& devices);

// Device settings (antenna, rate, gain, automatic gain) of a request that names other arguments
// than those of the open device would land on the wrong device; they are left out.
bool deviceSettingsApply(const net::ControlRequest& request, const std::string& openArgs);

// Position of the catalogue entry whose id equals `id` exactly; -1 when none.
int findCatalogueEntry(const std::vector<core::PluginCatalogEntry>& catalogue, const std::string& id);
inline constexpr const char* kNoCatalogueEntry =
    "no catalogue entry with that id; fetch the catalogue and try again";

// Stores the request's scan range in the scanner panel's units (MHz, MHz, kHz).
void storeScanRange(const net::ControlRequest& request, ScannerSettings& panel);

// A plugin preset index that may be used: below the plugin's count and below 16.
inline constexpr unsigned kMaxStatusPresets = 16;
bool usablePresetIndex(int index, unsigned presetCount);
// A preset frequency strictly between 0 and 1e12 Hz.
bool usablePresetFrequency(double hz);

// The preset a remote request names: the first loaded plugin of that name with a preset table
// (others of the name are passed over), the index usable, the preset given and its frequency
// usable. Null otherwise; `preset` is filled when found.
const core::LoadedPlugin* findRemotePreset(const std::vector<core::LoadedPlugin>& plugins,
                                           const std::string& pluginName, int index,
                                           PluginPreset& preset);

}  // namespace selvane::gui
