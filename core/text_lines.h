#pragma once
// Plugin text arrives as a byte stream in which only "\n" ends a line. These helpers cut it into
// lines, keep the unfinished rest, and flush an over-long rest so one plugin cannot grow it
// without bound.
#include <cstddef>
#include <string>

namespace selvane::core {

// A rest longer than this without a line end is emitted as a line of its own.
inline constexpr size_t kMaxPartialLine = 4096;

// Appends n bytes to `partial` and calls emit(std::string&&) for every finished, non-empty line
// (without its "\n"; nothing else is stripped). Empty lines are dropped.
template <typename Emit>
void splitTextLines(std::string& partial, const char* bytes, size_t n, Emit&& emit) {
  partial.append(bytes, n);
  size_t start = 0;
  for (size_t nl = partial.find('\n'); nl != std::string::npos; nl = partial.find('\n', start)) {
    if (nl > start) emit(partial.substr(start, nl - start));
    start = nl + 1;
  }
  if (start > 0) partial.erase(0, start);
  if (partial.size() > kMaxPartialLine) {
    emit(std::move(partial));
    partial.clear();
  }
}

// Copies a fixed-size text field up to its first NUL or its full length, never beyond.
inline std::string fixedText(const char* field, size_t size) {
  size_t n = 0;
  while (n < size && field[n] != '\0') ++n;
  return std::string(field, n);
}

template <size_t N>
std::string fixedTextOf(const char (&field)[N]) {
  return fixedText(field, N);
}

}  // namespace selvane::core
