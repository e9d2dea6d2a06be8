#pragma once
// The tuning presets a plugin offers: the first 16 its table fills with a usable frequency.
#include <cstdint>
#include <vector>

#include "core/plugin_abi.h"

namespace selvane::core {

struct OfferedPreset {
  uint32_t index = 0;  // the plugin's own preset number
  PluginPreset preset{};
};

// Asks the table for up to 16 presets; keeps those get filled (result 1) with a frequency in
// (0, 1e12). Each preset is zeroed and given its size before the call. Null table: none.
std::vector<OfferedPreset> offeredPresets(const PresetTable* table);

}  // namespace selvane::core
