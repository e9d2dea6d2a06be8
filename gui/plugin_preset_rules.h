#pragma once
// How a plugin's tuning preset maps onto the receiver: the mode, the bandwidth limit, the centre frequency, and the
// texts of its button and of the status line after it was applied.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "core/plugin_presets.h"

namespace selvane::gui {

// The window's mode position (NFM, WFM, AM, DSB, USB, CW, LSB, RAW) for preset mode 1..8;
// nothing for any other value (the mode is left alone).
std::optional<int> presetUiMode(uint32_t mode);

// The channel bandwidth for a preset bandwidth above 0: at most 0.9 of the channel rate, at
// least 3000 Hz; nothing when the preset gives none.
std::optional<double> presetBandwidthHz(double presetBandwidthHz, double channelRateHz);

// The centre frequency that puts the preset on air: the frequency itself for a centre preset,
// else the frequency minus the VFO offset.
double presetCentreHz(const PluginPreset& preset, double vfoOffsetHz);

// Whether the device rate should be switched: a device is active, the preset asks for a rate and
// it differs from the source's (NaN on either side counts as different).
bool presetChangesDeviceRate(double presetRateHz, bool deviceActive, double sourceRateHz);

// "<label>##preset<i>" with the label cut at 48 bytes (the plugin's name when it is empty).
std::string presetButtonLabel(const PluginPreset& preset, const std::string& pluginName,
                              uint32_t index);
// "Tune to %.4f MHz and open this plugin's windows".
std::string presetTooltip(const PluginPreset& preset);
// "Tuned to %.4f MHz for <name>", at most 191 characters.
std::string presetStatusText(double frequencyHz, const std::string& pluginName);

}  // namespace selvane::gui
