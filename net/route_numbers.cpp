/*
 * Reads a path segment as an unsigned 32-bit decimal; the 64-bit sum is checked after each digit,
 * so it cannot overflow.
 */
#include "net/route_numbers.h"

namespace selvane::net {

bool parseDecimalU32(const std::string& digits, std::uint32_t& value) {
  if (digits.empty()) return false;
  std::uint64_t v = 0;
  for (char c : digits) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<std::uint64_t>(c - '0');
    if (v > 0xFFFFFFFFull) return false;
  }
  value = static_cast<std::uint32_t>(v);
  return true;
}

}  // namespace selvane::net
