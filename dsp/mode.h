#pragma once
// Demodulation modes in the engine's numbering. Every stored or transmitted mode index uses it.
#include <string>

namespace selvane::dsp {

enum Mode : int {
  kModeNfm = 0,
  kModeWfm = 1,
  kModeAm = 2,
  kModeDsb = 3,
  kModeUsb = 4,
  kModeLsb = 5,
  kModeCw = 6,
  kModeRaw = 7,
};

inline constexpr int kModeCount = 8;

// Exact, case-sensitive match against the mode names ("NFM" ... "RAW"): no trimming, no prefixes.
// On a match sets `out` to the index and returns true; otherwise leaves `out` alone.
bool modeFromName(const std::string& name, int& out);

// Name of a mode index; anything outside 0..7 is reported as "NFM".
const char* modeName(int index);

}  // namespace selvane::dsp
