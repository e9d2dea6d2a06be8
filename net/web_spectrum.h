#pragma once
// Spectrum rows for the browser: one byte per bin, and the "since" query the page polls with.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::net {

// The levels bytes 0 and 255 stand for.
inline constexpr double kWebSpectrumDbMin = -140.0;
inline constexpr double kWebSpectrumDbMax = 0.0;

// Per bin: -140 dB and below (and NaN) give 0, 0 dB and above give 255, linear in between.
std::vector<std::uint8_t> spectrumDbToBytes(const std::vector<float>& bins);

// The "since" value as an unsigned 64-bit decimal: leading white space and a sign accepted,
// reading stops at the first non-digit, a minus sign negates modulo 2^64. No digit, or a value
// that overflows 64 bits, gives 0.
std::uint64_t parseSinceValue(const std::string& text);

}  // namespace selvane::net
