// The order of plugin version texts. Authors choose them freely, so the order is total and
// defined for any text: parts are cut at dots, digit runs compare as numbers of any length, and a
// numeric part is above a non-numeric one.
#include <algorithm>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_repo.h"

namespace selvane::core {

namespace {

int sign(int v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

bool isDigits(std::string_view s) {
  return std::all_of(s.begin(), s.end(), [](char c) { return c >= '0' && c <= '9'; });
}

// Digit runs of any length compared as numbers, without conversion.
int compareDigitStrings(std::string_view a, std::string_view b) {
  auto trim = [](std::string_view s) {
    std::size_t first = s.find_first_not_of('0');
    if (first == std::string_view::npos) return s.empty() ? s : s.substr(s.size() - 1);
    return s.substr(first);
  };
  a = trim(a);
  b = trim(b);
  if (a.size() != b.size()) return a.size() < b.size() ? -1 : 1;
  return sign(a.compare(b));
}

std::vector<std::string_view> splitVersion(std::string_view text) {
  std::vector<std::string_view> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string_view::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

}  // namespace

int PluginRepo::compareVersions(const std::string& a, const std::string& b) {
  const std::vector<std::string_view> pa = splitVersion(a);
  const std::vector<std::string_view> pb = splitVersion(b);
  const std::size_t n = std::max(pa.size(), pb.size());
  for (std::size_t i = 0; i < n; ++i) {
    std::string_view x = i < pa.size() ? pa[i] : std::string_view();
    std::string_view y = i < pb.size() ? pb[i] : std::string_view();
    if (x.empty()) x = "0";
    if (y.empty()) y = "0";
    const bool xNum = isDigits(x);
    const bool yNum = isDigits(y);
    if (xNum != yNum) return xNum ? 1 : -1;
    // string_view::compare is a byte-wise comparison of unsigned chars with the shorter part
    // below a longer one that starts with it.
    const int c = xNum ? compareDigitStrings(x, y) : sign(x.compare(y));
    if (c != 0) return c;
  }
  return 0;
}

}  // namespace selvane::core
