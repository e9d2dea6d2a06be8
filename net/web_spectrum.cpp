/*
 * Packs spectrum levels in dB into one byte per bin, and reads the polled "since" value as an
 * unsigned 64-bit number.
 */
#include "net/web_spectrum.h"

#include <cmath>
#include <limits>

namespace selvane::net {

std::vector<std::uint8_t> spectrumDbToBytes(const std::vector<float>& bins) {
  std::vector<std::uint8_t> out;
  out.reserve(bins.size());
  const double span = kWebSpectrumDbMax - kWebSpectrumDbMin;
  for (float level : bins) {
    double x = (static_cast<double>(level) - kWebSpectrumDbMin) / span;
    x = x > 0.0 ? std::min(x, 1.0) : 0.0;  // NaN fails the test and becomes 0
    // For example, -70 dB gives x = 0.5, and lround(127.5) rounds away from zero to 128.
    out.push_back(static_cast<std::uint8_t>(std::lround(x * 255.0)));
  }
  return out;
}

std::uint64_t parseSinceValue(const std::string& text) {
  std::size_t i = 0;
  while (i < text.size() && (text[i] == ' ' || (text[i] >= '\t' && text[i] <= '\r'))) ++i;
  bool negative = false;
  if (i < text.size() && (text[i] == '+' || text[i] == '-')) {
    negative = text[i] == '-';
    ++i;
  }
  constexpr std::uint64_t kMax = std::numeric_limits<std::uint64_t>::max();
  std::uint64_t value = 0;
  bool anyDigit = false;
  for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i) {
    const std::uint64_t digit = static_cast<std::uint64_t>(text[i] - '0');
    // This tests before multiplying that value*10+digit stays within kMax. So 18446744073709551615
    // parses, and 18446744073709551616 gives 0.
    if (value > (kMax - digit) / 10) return 0;
    value = value * 10 + digit;
    anyDigit = true;
  }
  if (!anyDigit) return 0;
  // Unsigned negation wraps, so "-1" gives the largest 64-bit value.
  return negative ? (0 - value) : value;
}

}  // namespace selvane::net
