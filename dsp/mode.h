#pragma once
// Demodulation modes in the engine's numbering. Every stored or transmitted mode index uses it
// (NFM 0 ... RAW 7), so the values below never change.
#include <string>

namespace selvane::dsp {

enum class Mode : int {
  kNfm = 0,
  kWfm = 1,
  kAm = 2,
  kDsb = 3,
  kUsb = 4,
  kLsb = 5,
  kCw = 6,
  kRaw = 7,
};

inline constexpr int kModeCount = 8;

// The mode of a stored or transmitted index; false (out untouched) outside 0..7.
bool modeFromIndex(int index, Mode& out);
inline constexpr int modeIndex(Mode mode) { return static_cast<int>(mode); }

// Exact, case-sensitive match against the mode names ("NFM" ... "RAW"): no trimming, no prefixes.
// On a match sets `out` and returns true; otherwise leaves `out` alone.
bool modeFromName(const std::string& name, Mode& out);
// The same, giving the mode's index.
bool modeFromName(const std::string& name, int& out);

// Name of a mode; an index outside 0..7 is reported as "NFM".
const char* modeName(Mode mode);
const char* modeName(int index);

}  // namespace selvane::dsp
