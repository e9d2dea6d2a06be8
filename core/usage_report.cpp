/*
 * Builds the pieces of a usage report and turns it into JSON. The radio summary splits the
 * SoapySDR argument text at commas, keeps only short, model-like values of three keys, and removes
 * duplicates after lower-casing.
 */
#include "core/usage_report.h"

#include <nlohmann/json.hpp>

#include <algorithm>
#include <cmath>

#include "platform/crypto.h"
#include "platform/folders.h"

#ifndef SELVANE_TELEMETRY_URL
#define SELVANE_TELEMETRY_URL ""
#endif

namespace selvane::core {
namespace {

std::string lowerAscii(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// Model names are short words; anything with separators of paths or addresses stays out.
bool looksLikeModelName(const std::string& value) {
  return value.find_first_of("/\\:@") == std::string::npos;
}

}  // namespace

std::string usageReportToJson(const UsageReport& r) {
  nlohmann::json j = nlohmann::json::object();
  j["id"] = r.id;
  j["v"] = r.v;
  j["os"] = r.os;
  j["arch"] = r.arch;
  j["launches"] = r.launches;
  j["crashes"] = r.crashes;
  j["sessionSec"] = r.sessionSec;
  j["modes"] = nlohmann::json::object();
  for (const auto& [mode, seconds] : r.modes) j["modes"][mode] = seconds;
  j["panels"] = r.panels;
  j["plugins"] = r.plugins;
  j["sdr"] = r.sdr;
  // Compact output with error_handler_t::replace, so an invalid UTF-8 byte in any text field
  // becomes U+FFFD instead of throwing.
  return j.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string trimSpaces(const std::string& text) {
  const size_t first = text.find_first_not_of(" \t");
  if (first == std::string::npos) return std::string();
  const size_t last = text.find_last_not_of(" \t");
  return text.substr(first, last - first + 1);
}

std::string sdrSummary(const std::string& args) {
  std::vector<std::string> values;
  size_t start = 0;
  for (;;) {
    const size_t comma = args.find(',', start);
    // With no comma left, the item runs to the end of the text.
    const std::string item = args.substr(start, comma == std::string::npos ? std::string::npos : comma - start);
    const size_t eq = item.find('=');
    if (eq != std::string::npos) {
      const std::string key = lowerAscii(trimSpaces(item.substr(0, eq)));
      const std::string value = trimSpaces(item.substr(eq + 1));
      // For "driver=ABC, serial=12, type=abc", the driver gives "abc" and the serial key is
      // ignored. type's lower-cased "abc" is already present, so the summary is "abc".
      if ((key == "driver" || key == "product" || key == "type") && !value.empty() &&
          value.size() <= kUsageMaxRadioValue && looksLikeModelName(value)) {
        const std::string lower = lowerAscii(value);
        if (std::find(values.begin(), values.end(), lower) == values.end()) values.push_back(lower);
      }
    }
    if (comma == std::string::npos) break;
    start = comma + 1;
  }
  std::string out;
  for (const std::string& v : values) {
    if (!out.empty()) out += ' ';
    out += v;
  }
  return out;
}

std::string osVersionString() {
  std::string os = platform::osVersion();
  if (os.size() > 63) os.resize(63);
  return os;
}

const char* usageArch() { return "x64"; }

std::string newInstallId() {
  unsigned char bytes[16];
  std::string error;
  // A failed generator yields an empty id, which UsageReporting treats as reporting off.
  if (!platform::randomBytes(bytes, sizeof bytes, error)) return std::string();
  return platform::hexLower(bytes, sizeof bytes);
}

std::string usageEndpoint() {
  const std::string env = platform::envValue("ORBALT_TELEMETRY_URL");
  // A longer variable is ignored in favour of the built-in endpoint.
  if (!env.empty() && env.size() <= 511) return env;
  return SELVANE_TELEMETRY_URL;
}

std::uint64_t SecondsAccumulator::take(double now) {
  // !(last < now) also catches a NaN clock.
  if (!armed || !(last < now)) {
    reset(now);
    return 0;
  }
  // For last 10.0 and now 12.7, 2 is returned and last becomes 12.0, so the 0.7 counts toward the
  // next take.
  const double whole = std::floor(now - last);
  last += whole;
  return static_cast<std::uint64_t>(whole);
}

}  // namespace selvane::core
