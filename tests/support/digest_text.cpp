/*
 * Test helpers that hash a byte string with the platform SHA-256 and print it as lower-case
 * hexadecimal, plus an ASCII upper-caser for digests written in capitals.
 */
#include "tests/support/digest_text.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <vector>

#include "platform/crypto.h"

namespace selvane::testkit {

std::string sha256Hex(const std::string& bytes) {
  std::vector<std::uint8_t> raw;
  std::string error;
  EXPECT_TRUE(platform::sha256(bytes.data(), bytes.size(), raw, error)) << error;
  return platform::hexLower(raw.data(), raw.size());
}

std::string upperAscii(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

}  // namespace selvane::testkit
