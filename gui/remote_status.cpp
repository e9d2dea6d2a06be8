/*
 * Turns the window's live state into the record lists of the published status: devices, gains,
 * recent decoder lines, scanner state name, plugins with their presets, and visible tracks. Each
 * function builds a fresh vector from its arguments and keeps no state between calls.
 * statusPlugins reads each loaded plugin's preset table through a getter lambda handed to
 * statusPresets. statusPresets and statusTracks read fixed-size text fields through
 * fixedFieldText, which stops at the first NUL or the field's end. Track details come only through
 * the caller's lookup function.
 */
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
  // One slot more than the scan, for the open device that may be put in front.
  out.reserve(scanned.size() + 1);
  // Exact string comparison: the open device counts as listed only when a scanned entry has the
  // identical args string.
  const bool listed = std::any_of(scanned.begin(), scanned.end(),
                                  [&](const source::SoapyDeviceInfo& d) { return d.args == soapyArgs; });
  // Only a "soapy" source with non-empty args that the scan lacks gets a front entry, labelled
  // with the source name; scan A, B while C is open gives C, A, B.
  if (sourceKind == "soapy" && !soapyArgs.empty() && !listed) {
    net::StatusDevice open;
    open.label = sourceName;
    open.args = soapyArgs;
    out.push_back(std::move(open));
  }
  // Each scanned entry becomes a status device, in scan order.
  out.insert(out.end(), scanned.begin(), scanned.end());
  return out;
}

std::vector<net::StatusGain> statusGains(const std::vector<std::string>& names,
                                         const std::vector<float>& valuesDb) {
  std::vector<net::StatusGain> out;
  out.reserve(names.size());
  // A shorter valuesDb reports 0.0 for the remaining names, and a longer one has its extra values
  // ignored; three names with two values give a third entry of 0 dB.
  for (std::size_t i = 0; i < names.size(); ++i)
    out.push_back({names[i], i < valuesDb.size() ? static_cast<double>(valuesDb[i]) : 0.0});
  return out;
}

std::vector<net::StatusDecodedLine> statusDecodedLines(const std::deque<DecoderLogEntry>& log,
                                                       std::size_t keep) {
  std::vector<net::StatusDecodedLine> out;
  // Start index for the newest keep lines: 100 entries with keep 60 start at 40 and yield 40..99;
  // 10 entries start at 0; keep 0 yields nothing.
  for (std::size_t i = log.size() > keep ? log.size() - keep : 0; i < log.size(); ++i)
    out.push_back({log[i].source, log[i].text});
  return out;
}

// Lowercase names for the status; kIdle and any unknown value both give "idle", where
// scannerStateName gives "?" for unknown.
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
  // A skipped preset still uses up an index, so a plugin with gaps can yield fewer than the cap.
  for (unsigned i = 0; i < count && i < kMaxStatusPresets; ++i) {
    PresetFields p;
    // A fresh PresetFields each pass, so a failed get leaves nothing behind from the previous
    // preset.
    if (!get(i, p) || !usablePresetFrequency(p.frequencyHz)) continue;
    // The label may fill all its bytes without a NUL.
    std::string label = fixedFieldText(p.label, sizeof p.label);
    if (label.empty()) label = pluginName;
    out.push_back({std::move(label), p.frequencyHz, p.bandwidthHz, p.sampleRateHz});
  }
  return out;
}

namespace {

bool listed(const std::vector<std::string>& ids, const std::string& id) {
  return std::find(ids.begin(), ids.end(), id) != ids.end();
}

}  // namespace

std::vector<net::StatusPlugin> statusPlugins(const std::vector<core::LoadedPlugin>& plugins,
                                             const std::vector<std::string>& stoppedIds,
                                             const std::vector<std::string>& tuneAllowedIds) {
  std::vector<net::StatusPlugin> out;
  out.reserve(plugins.size());
  for (const core::LoadedPlugin& p : plugins) {
    net::StatusPlugin s;
    s.name = p.name;
    s.version = p.version;
    s.licence = p.licence;
    s.fileName = core::pluginIdOf(p);
    s.loaded = p.loaded;
    s.error = p.error;
    // A plugin with an empty id is never reported as stopped.
    s.stopped = !s.fileName.empty() && listed(stoppedIds, s.fileName);
    s.canRequestTune = (p.capabilities & SELVANE_CAP_HOST_CLIENT) != 0;
    s.tuneAllowed = listed(tuneAllowedIds, s.fileName);
    // Presets are read only from a loaded plugin that has a preset table.
    if (p.loaded && p.preset) {
      const ::PresetTable* table = p.preset;
      // The lambda captures the table pointer by value and runs only inside this statusPresets
      // call.
      s.presets = statusPresets(table->count(), [table](unsigned i, PresetFields& fields) {
        ::PluginPreset preset{};
        preset.size = 96;
        // Only a return of exactly 1 counts as a preset; any other value skips that index.
        if (table->get(i, &preset) != 1) return false;
        // Equal sizes make the memcpy copy the whole label and nothing beyond it.
        static_assert(sizeof fields.label == sizeof preset.label);
        std::memcpy(fields.label, preset.label, sizeof fields.label);
        fields.frequencyHz = preset.frequencyHz;
        fields.bandwidthHz = preset.bandwidthHz;
        fields.sampleRateHz = preset.sampleRateHz;
        return true;
      }, p.name);
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::vector<net::StatusTrack> statusTracks(const std::vector<core::HostTarget>& targets,
                                           const TrackInfoLookup& lookup) {
  std::vector<net::StatusTrack> out;
  for (const core::HostTarget& h : targets) {
    const Target& t = h.target;
    // Targets too old for their kind are left out.
    if (!core::isTargetFresh(t.ageMs, static_cast<int>(t.kind)).visible) continue;
    net::StatusTrack s;
    s.id = fixedFieldText(t.id, sizeof t.id);
    s.label = fixedFieldText(t.label, sizeof t.label);
    s.plugin = h.sourceId;
    s.latDeg = t.latDeg;
    s.lonDeg = t.lonDeg;
    s.altM = t.altM;
    s.courseDeg = t.courseDeg;
    s.speedMps = t.speedMps;
    s.ageMs = t.ageMs;
    s.kind = t.kind;
    s.flags = t.flags;
    // Without a lookup function, or while it returns null, infoState keeps the value the record
    // starts with; a found entry gives 1, a known miss gives 2.
    if (const core::TrackInfoEntry* info = lookup ? lookup(s.id, t.kind) : nullptr) {
      s.infoState = info->found ? 1 : 2;
      if (info->found) {
        s.reg = info->registration;
        // The detailed type is preferred whenever it is non-empty.
        s.acType = info->typeDetail.empty() ? info->type : info->typeDetail;
        s.acOperator = info->operatorName;
        s.acCountry = info->country;
      }
    }
    out.push_back(std::move(s));
  }
  return out;
}

std::string fixedFieldText(const char* field, std::size_t size) {
  // The search is bounded by size, so nothing past the field is read; "AB\0C" with size 4 gives
  // "AB", and a field with no NUL gives all size bytes.
  const void* nul = std::memchr(field, '\0', size);
  const std::size_t n = nul ? static_cast<std::size_t>(static_cast<const char*>(nul) - field) : size;
  return std::string(field, n);
}

}  // namespace selvane::gui
