#pragma once
// Tuning rules of the receiver panels, apart from any drawing.
#include <string>

namespace selvane::gui {

// Reads a typed frequency ("145.5", "96.4M", "96 400 000 Hz", "1,000,000"): blanks, apostrophes,
// commas and underscores are dropped; a bare number up to 7500 is MHz, above it Hz; G/M/K/H
// (any case, after optional z letters) choose the unit. False when it cannot be read or lies
// outside 0..9999999999 Hz.
bool parseFrequencyEntry(const std::string& text, double& hz);

// The error shown for an entry that could not be read.
std::string frequencyEntryError(const std::string& text);

// hz rounded to the nearest multiple of step (halves away from zero).
double snapToStep(double hz, double stepHz);

// VFO offset that tunes hz from centreHz, clamped so the passband stays inside the captured band
// (0 when the bandwidth is as wide as the band).
double clampedVfoOffset(double hz, double centreHz, double sampleRateHz, double bandwidthHz);

// The VFO offset kept for a captured band of sampleRateHz: clamped so the passband stays inside
// it; 0 for NaN, or when the bandwidth is as wide as the band.
double vfoOffsetInBand(double offsetHz, double sampleRateHz, double bandwidthHz);

// New centre after scrolling one digit of the ten-digit editor (place 10^(9-digit)).
double digitScrollTarget(double centreHz, int digit, float wheel);

}  // namespace selvane::gui
