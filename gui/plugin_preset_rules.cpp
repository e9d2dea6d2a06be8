/*
 * Turns a plugin preset's fields into tuning values and the texts of its button, tooltip and
 * status line.
 */
#include "gui/plugin_preset_rules.h"

#include <cmath>
#include <cstdio>
#include <cstring>

namespace selvane::gui {

std::optional<int> presetUiMode(uint32_t mode) {
  // Modes NFM through RAW map onto UI positions by subtracting one; any other mode gives no UI
  // mode.
  if (mode >= SELVANE_MODE_NFM && mode <= SELVANE_MODE_RAW) return static_cast<int>(mode) - 1;
  return std::nullopt;
}

std::optional<double> presetBandwidthHz(double presetBandwidthHz, double channelRateHz) {
  // Zero, a negative or NaN gives nothing. Otherwise the bandwidth is capped at 0.9 x the channel
  // rate and then raised to at least 3000 Hz: 200 kHz at a 48 kHz rate gives 43.2 kHz, and 1 kHz
  // gives 3000 Hz.
  if (!(presetBandwidthHz > 0.0)) return std::nullopt;
  double limit = 0.9 * channelRateHz;
  double bw = presetBandwidthHz <= limit ? presetBandwidthHz : limit;
  return bw > 3000.0 ? bw : 3000.0;
}

double presetCentreHz(const PluginPreset& preset, double vfoOffsetHz) {
  // With the CENTRE flag the frequency is the centre itself; otherwise the kept VFO offset is
  // subtracted.
  if (preset.flags & SELVANE_PRESET_CENTRE) return preset.frequencyHz;
  return preset.frequencyHz - vfoOffsetHz;
}

bool presetChangesDeviceRate(double presetRateHz, bool deviceActive, double sourceRateHz) {
  if (!(presetRateHz > 0.0) || !deviceActive) return false;
  // An unknown (NaN) source rate counts as a change.
  return std::isnan(sourceRateHz) || sourceRateHz != presetRateHz;
}

std::string presetButtonLabel(const PluginPreset& preset, const std::string& pluginName,
                              uint32_t index) {
  char text[80];
  const char* shown = preset.label[0] != '\0' ? preset.label : pluginName.c_str();
  // The precision caps the text at the label array's size, even when the label fills it;
  // "##preset" plus the index keeps each button's id distinct.
  std::snprintf(text, sizeof text, "%.*s##preset%u", static_cast<int>(sizeof preset.label), shown,
                index);
  return text;
}

std::string presetTooltip(const PluginPreset& preset) {
  char text[96];
  std::snprintf(text, sizeof text, "Tune to %.4f MHz and open this plugin's windows",
                preset.frequencyHz / 1e6);
  return text;
}

std::string presetStatusText(double frequencyHz, const std::string& pluginName) {
  char text[192];
  std::snprintf(text, sizeof text, "Tuned to %.4f MHz for %s", frequencyHz / 1e6,
                pluginName.c_str());
  return text;
}

}  // namespace selvane::gui
