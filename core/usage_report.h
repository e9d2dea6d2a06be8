#pragma once
// The anonymous usage report of one session: its record, its compact JSON, the pieces that go
// into it (radio summary, operating system, install id) and the endpoint it is posted to.
#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace selvane::core {

struct UsageReport {
  std::string id;
  std::string v;
  std::string os;
  std::string arch;
  std::uint64_t launches = 0;
  std::uint64_t crashes = 0;
  std::uint64_t sessionSec = 0;
  std::map<std::string, std::uint64_t> modes;
  std::vector<std::string> panels;
  std::vector<std::string> plugins;
  std::string sdr;
};

// Limits that keep a report small.
inline constexpr std::size_t kUsageMaxPanels = 16;
inline constexpr std::size_t kUsageMaxPlugins = 20;
inline constexpr std::size_t kUsageMaxRadioValue = 32;

// One compact JSON object, keys in byte order, non-ASCII kept as UTF-8, invalid UTF-8 replaced
// by U+FFFD.
std::string usageReportToJson(const UsageReport& report);

// The radio model from a SoapySDR argument text: the values of "driver", "product" and "type"
// (1 to 32 characters, lower-cased, each once, joined by blanks). Serial numbers, labels and
// addresses never appear, and neither does a value that looks like a path.
std::string sdrSummary(const std::string& args);

// The text without leading and trailing blanks and tabs.
std::string trimSpaces(const std::string& text);

// "sysname release machine" of the running system, at most 63 characters.
std::string osVersionString();
// The architecture name the report carries.
const char* usageArch();

// 16 random bytes as 32 lower-case hexadecimal digits; empty when the generator fails.
std::string newInstallId();

// ORBALT_TELEMETRY_URL when 1..511 characters long, else the built-in endpoint (empty in a
// build without one: then nothing is ever sent).
std::string usageEndpoint();

// Credits elapsed whole seconds; the fraction is kept for the next take.
struct SecondsAccumulator {
  double last = 0.0;
  bool armed = false;

  void reset(double now) {
    last = now;
    armed = true;
  }
  // Whole seconds since the last take (or reset); 0 and re-armed when not armed or the clock
  // did not move forward.
  std::uint64_t take(double now);
};

}  // namespace selvane::core
