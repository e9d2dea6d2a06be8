/*
 * Turns a plugin's preset table into the list the host offers: the count is read once and capped,
 * each slot is asked for in order, and a rejected slot simply drops out, so the kept indices can
 * have gaps.
 */
#include "core/plugin_presets.h"

#include <cstring>

namespace selvane::core {

std::vector<OfferedPreset> offeredPresets(const PresetTable* table) {
  constexpr uint32_t kMaxPresets = 16;
  std::vector<OfferedPreset> out;
  if (!table || !table->count || !table->get) return out;
  uint32_t n = table->count();
  if (n > kMaxPresets) n = kMaxPresets;
  for (uint32_t i = 0; i < n; ++i) {
    OfferedPreset p;
    p.index = i;
    std::memset(&p.preset, 0, sizeof p.preset);
    p.preset.size = sizeof(PluginPreset);
    if (table->get(i, &p.preset) == 1 && p.preset.frequencyHz > 0.0 && p.preset.frequencyHz < 1e12)
      out.push_back(p);
  }
  return out;
}

}  // namespace selvane::core
