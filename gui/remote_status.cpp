#include "gui/remote_status.h"

#include <algorithm>
#include <cstring>

#include "gui/remote_apply_rules.h"
#include "gui/scanner.h"

namespace selvane::gui {

std::vector<net::StatusDevice> statusDevices(const std::vector<source::SoapyDeviceInfo>& scanned,
                                             const std::string& sourceKind,
                                             const std::string& soapyArgs,
                                             const std::string& sourceName) {
  std::vector<net::StatusDevice> out;
  out.reserve(scanned.size() + 1);
  const bool listed = std::any_of(scanned.begin(), scanned.end(),
                                  [&](const source::SoapyDeviceInfo& d) { return d.args == soapyArgs; });
  if (sourceKind == "soapy" && !soapyArgs.empty() && !listed) {
    net::StatusDevice open;
    open.label = sourceName;
    open.args = soapyArgs;
    out.push_back(std::move(open));
  }
  out.insert(out.end(), scanned.begin(), scanned.end());
  return out;
}

std::vector<net::StatusGain> statusGains(const std::vector<std::string>& names,
                                         const std::vector<float>& valuesDb) {
  std::vector<net::StatusGain> out;
  out.reserve(names.size());
  for (std::size_t i = 0; i < names.size(); ++i)
    out.push_back({names[i], i < valuesDb.size() ? static_cast<double>(valuesDb[i]) : 0.0});
  return out;
}

std::vector<net::StatusDecodedLine> newestDecodedLines(
    const std::vector<net::StatusDecodedLine>& log, std::size_t keep) {
  const std::size_t first = log.size() > keep ? log.size() - keep : 0;
  return {log.begin() + static_cast<std::ptrdiff_t>(first), log.end()};
}

const char* scannerStatusName(int state) {
  switch (state) {
    case Scanner::kScanning: return "scanning";
    case Scanner::kPaused: return "paused";
    case Scanner::kHolding: return "holding";
    default: return "idle";
  }
}

std::vector<net::StatusPreset> statusPresets(unsigned count, const PresetGetter& get,
                                             const std::string& pluginName) {
  std::vector<net::StatusPreset> out;
  for (unsigned i = 0; i < count && i < kMaxStatusPresets; ++i) {
    PresetFields p;
    if (!get(i, p) || !usablePresetFrequency(p.frequencyHz)) continue;
    std::string label = fixedFieldText(p.label, sizeof p.label);
    if (label.empty()) label = pluginName;
    out.push_back({std::move(label), p.frequencyHz, p.bandwidthHz, p.sampleRateHz});
  }
  return out;
}

std::string fixedFieldText(const char* field, std::size_t size) {
  const void* nul = std::memchr(field, '\0', size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
  return std::string(field, n);
}

}  // namespace selvane::gui
