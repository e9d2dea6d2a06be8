/*
 * Hashes files with the platform SHA-256 context, and validates, compares and case-folds
 * hexadecimal digest text with ASCII-only rules that never consult the locale.
 */
#include "core/digest.h"

#include <cstdio>
#include <memory>
#include <vector>

#include "platform/crypto.h"

namespace selvane::core {

namespace {

constexpr std::size_t kFileBlock = 65536;

char lowerAscii(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

bool isHexDigit(char c) {
  return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

// unique_ptr calls its deleter only for a non-null pointer, so fclose never sees the null of a
// failed fopen.
struct FileCloser {
  void operator()(std::FILE* f) const { std::fclose(f); }
};

}  // namespace

bool sha256OfFile(const std::string& path, std::string& digest, std::string& error) {
  digest.clear();
  error.clear();
  std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
  if (!file) {
    error = "cannot open \"" + path + "\" for hashing";
    return false;
  }
  Sha256Context context;
  context.digestLength = 32;
  if (!context.init(error)) return false;
  std::vector<unsigned char> block(kFileBlock);
  for (;;) {
    // A short read ends the loop at end of file or on an error; a file of exactly 65536 bytes
    // takes a second read that returns 0.
    const std::size_t n = std::fread(block.data(), 1, block.size(), file.get());
    if (n > 0 && !context.update(block.data(), n, error)) return false;
    if (n < block.size()) break;
  }
  // Tells a read error apart from a normal end of file once the loop is done.
  if (std::ferror(file.get())) {
    error = "read error while hashing \"" + path + "\"";
    return false;
  }
  return context.finish(digest, error);
}

bool sameDigest(std::string_view a, std::string_view b) {
  // Checking both texts first guarantees 64 characters each, so the fixed buffers below are filled
  // without bounds checks.
  if (!isSha256Hex(a) || !isSha256Hex(b)) return false;
  char x[64], y[64];
  for (std::size_t i = 0; i < 64; ++i) {
    x[i] = lowerAscii(a[i]);
    y[i] = lowerAscii(b[i]);
  }
  return platform::constantTimeEquals(x, y, sizeof x);
}

bool isSha256Hex(std::string_view s) {
  if (s.size() != 64) return false;
  for (char c : s)
    if (!isHexDigit(c)) return false;
  return true;
}

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i)
    if (lowerAscii(a[i]) != lowerAscii(b[i])) return false;
  return true;
}

std::string toLowerAscii(std::string s) {
  for (char& c : s) c = lowerAscii(c);
  return s;
}

}  // namespace selvane::core
