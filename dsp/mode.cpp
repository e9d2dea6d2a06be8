#include "dsp/mode.h"

namespace selvane::dsp {

namespace {
constexpr const char* kNames[kModeCount] = {"NFM", "WFM", "AM", "DSB", "USB", "LSB", "CW", "RAW"};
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

const char* modeName(int index) {
  if (index < 0 || index >= kModeCount) return kNames[kModeNfm];
  return kNames[index];
}

}  // namespace selvane::dsp
