#pragma once
// SHA-256 digests as text: 64 hexadecimal digits, written in lower case, accepted in either case
// and compared ignoring ASCII case. Also the ASCII case helpers the digest and host rules use.
#include <string>
#include <string_view>

#include "platform/crypto.h"

namespace selvane::core {

using platform::Sha256Context;

// Digest of a file's contents, read in 65536-byte blocks. Clears digest and error first.
bool sha256OfFile(const std::string& path, std::string& digest, std::string& error);

// True only when both texts are digests (isSha256Hex) and equal ignoring ASCII case.
bool sameDigest(std::string_view a, std::string_view b);

// Exactly 64 characters, each 0-9, a-f or A-F.
bool isSha256Hex(std::string_view s);

// Equal lengths and equal bytes after mapping A-Z to a-z; every other byte must match exactly.
bool equalsIgnoreCase(std::string_view a, std::string_view b);

// Maps A-Z to a-z and leaves every other byte alone (no locale, no Unicode case mapping).
std::string toLowerAscii(std::string s);

}  // namespace selvane::core
