#pragma once
// Numbers taken from a route's path (picture index, tile address).
#include <cstdint>
#include <string>

namespace selvane::net {

// Decimal digits only that fit 32 bits; false otherwise. Leading zeros are read as the decimal
// value ("007" is 7).
bool parseDecimalU32(const std::string& digits, std::uint32_t& value);

}  // namespace selvane::net
