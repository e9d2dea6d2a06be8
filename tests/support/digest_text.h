#pragma once
// SHA-256 digests as the catalogue and installed.json write them, for tests that serve or
// record files.
#include <string>

namespace selvane::testkit {

// The digest of bytes as 64 lower-case hexadecimal digits (a failed hash fails the test).
std::string sha256Hex(const std::string& bytes);

// a-z mapped to A-Z, every other byte left alone: a digest in capitals.
std::string upperAscii(std::string s);

}  // namespace selvane::testkit
