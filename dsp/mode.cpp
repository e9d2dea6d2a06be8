/*
 * Maps mode indices and names to each other through one name table, which is ordered by the enum's
 * numbering.
 */
#include "dsp/mode.h"

namespace selvane::dsp {

namespace {
// The order must follow the enum values, because modeName indexes this table and modeFromName
// casts the matching position to a Mode.
constexpr const char* kNames[kModeCount] = {"NFM", "WFM", "AM", "DSB", "USB", "LSB", "CW", "RAW"};
}

bool modeFromIndex(int index, Mode& out) {
  if (index < 0 || index >= kModeCount) return false;
  out = static_cast<Mode>(index);
  return true;
}

bool modeFromName(const std::string& name, int& out) {
  for (int i = 0; i < kModeCount; ++i) {
    if (name == kNames[i]) {  // std::string == compares length and bytes
      out = i;
      return true;
    }
  }
  return false;
}

bool modeFromName(const std::string& name, Mode& out) {
  int index = 0;
  if (!modeFromName(name, index)) return false;
  out = static_cast<Mode>(index);
  return true;
}

const char* modeName(int index) {
  // An out-of-range index falls back to the NFM name instead of reading past the table.
  if (index < 0 || index >= kModeCount) return kNames[modeIndex(Mode::kNfm)];
  return kNames[index];
}

const char* modeName(Mode mode) { return modeName(modeIndex(mode)); }

}  // namespace selvane::dsp
