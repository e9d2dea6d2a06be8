/*
 * Turns typed frequency text into hertz and applies the receiver panels' tuning rules: rounding to
 * a step, keeping the VFO offset inside the captured band, and stepping one digit of the frequency
 * editor. The functions keep no state, and clampedVfoOffset only turns an absolute frequency into
 * an offset for vfoOffsetInBand.
 */
#include "gui/tuning_math.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace selvane::gui {

bool parseFrequencyEntry(const std::string& text, double& hz) {
  std::string clean;
  for (char c : text) {
    if (c == ' ' || c == '\t' || c == '\'' || c == ',' || c == '_') continue;
    // Kept characters stop at 47, so a longer entry is read from its first 47 kept characters.
    if (clean.size() >= 47) break;
    clean.push_back(c);
  }
  const char* s = clean.c_str();
  char* end = nullptr;
  const double number = std::strtod(s, &end);
  if (end == s || !std::isfinite(number) || number < 0) return false;
  const char* p = end;
  while (*p == 'z' || *p == 'Z') ++p;
  double value;
  switch (*p) {
    case '\0':
      // A bare 145.5 becomes 145500000 Hz, while a bare 96400000 is already hertz.
      value = number <= 7500 ? number * 1e6 : number;
      break;
    case 'G':
    case 'g':
      value = number * 1e9;
      break;
    case 'M':
    case 'm':
      value = number * 1e6;
      break;
    case 'K':
    case 'k':
      value = number * 1e3;
      break;
    case 'H':
    case 'h':
      value = number;
      break;
    default:
      return false;
  }
  // The range is checked after scaling, so "11G" (1.1e10 Hz) is refused.
  if (!std::isfinite(value) || value < 0 || value > 9999999999.0) return false;
  hz = value;
  return true;
}

std::string frequencyEntryError(const std::string& text) { return "could not read frequency \"" + text + "\""; }

double snapToStep(double hz, double stepHz) {
  // The negated test sends a zero, negative or NaN step back unchanged.
  if (!(stepHz > 0)) return hz;
  return std::round(hz / stepHz) * stepHz;
}

double clampedVfoOffset(double hz, double centreHz, double sampleRateHz, double bandwidthHz) {
  return vfoOffsetInBand(hz - centreHz, sampleRateHz, bandwidthHz);
}

double vfoOffsetInBand(double offsetHz, double sampleRateHz, double bandwidthHz) {
  const double limit = sampleRateHz * 0.5 - bandwidthHz * 0.5;
  // With a 2.4 MHz rate and 200 kHz bandwidth the limit is 1.1 MHz. A limit of zero or less, or a
  // NaN one, gives 0.
  if (!(limit > 0) || std::isnan(offsetHz)) return 0.0;
  return std::clamp(offsetHz, -limit, limit);
}

double digitScrollTarget(double centreHz, int digit, float wheel) {
  double steps = std::trunc(static_cast<double>(wheel));
  // A fractional wheel under one still moves one step in its direction; 2.7 moves two steps. Digit
  // 3 steps by 10^6, and the result never drops below 0.
  if (steps == 0) steps = wheel > 0 ? 1 : -1;
  return std::max(0.0, centreHz + std::pow(10.0, 9 - digit) * steps);
}

}  // namespace selvane::gui
