/*
 * Finds which running plugins with muting on have a preset near the current centre or listening
 * frequency, and tests the IQ decoder capability bit.
 */
#include "core/muting_presets.h"

#include <algorithm>
#include <cmath>

#include "core/plugin_abi.h"

namespace selvane::core {

MutingMatch matchMutingPresets(const std::vector<PluginMuteEntry>& entries, const double freqs[2]) {
  MutingMatch match;
  for (const PluginMuteEntry& e : entries) {
    if (!e.running || !e.mutes) continue;
    for (const PluginMuteEntry::Preset& p : e.presets) {
      // Written as !(x > 0) so NaN frequencies are skipped too.
      if (!(p.frequencyHz > 0)) continue;
      // E.g. a 200000 Hz bandwidth gives 100000 Hz; 6000 Hz gives max(3000, 5000) = 5000 Hz.
      const double tolerance = p.bandwidthHz > 0 ? std::max(p.bandwidthHz / 2, 5000.0) : 5000.0;
      const double against = p.centre ? freqs[0] : freqs[1];
      if (std::fabs(against - p.frequencyHz) <= tolerance) {
        match.matched = true;
        match.names.push_back(e.name);
        match.ids.push_back(e.id);
        // Stops at the first matching preset so each entry appears once in names and ids.
        break;
      }
    }
  }
  return match;
}

bool isAnyNamedPluginMuting(const std::vector<PluginMuteEntry>& entries,
                            const std::vector<std::string>& ids) {
  for (const std::string& id : ids) {
    // Empty ids are skipped so they never match an entry with an empty id.
    if (id.empty()) continue;
    for (const PluginMuteEntry& e : entries)
      if (e.running && e.mutes && e.id == id) return true;
  }
  return false;
}

bool hasIqDecoderCapability(uint32_t capabilities) {
  return (capabilities & SELVANE_CAP_IQ_DECODER) != 0;
}

}  // namespace selvane::core
