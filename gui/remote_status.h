#pragma once
// Rules by which the window's live state becomes the lists of the published status.
#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <string>
#include <vector>

#include "core/host_targets.h"
#include "core/plugin_host.h"
#include "core/track_info_cache.h"
#include "gui/plugin_panel_rules.h"
#include "net/remote_records.h"
#include "source/soapy_source.h"

namespace selvane::gui {

// The scanned devices in order; an open device that the last scan did not return is listed
// first, so that the open device is always there.
std::vector<net::StatusDevice> statusDevices(const std::vector<source::SoapyDeviceInfo>& scanned,
                                             const std::string& sourceKind,
                                             const std::string& soapyArgs,
                                             const std::string& sourceName);

// One entry per gain name; a name without a value at its position reports 0 dB.
std::vector<net::StatusGain> statusGains(const std::vector<std::string>& names,
                                         const std::vector<float>& valuesDb);

// The newest `keep` lines of the decoder log (oldest first), all of them when it holds fewer.
inline constexpr std::size_t kStatusDecodedLines = 60;
std::vector<net::StatusDecodedLine> statusDecodedLines(const std::deque<DecoderLogEntry>& log,
                                                       std::size_t keep = kStatusDecodedLines);

// "idle", "scanning", "paused" or "holding" for the scanner's state.
const char* scannerStatusName(int state);

// One preset as a plugin's preset table hands it out (label need not end in NUL).
struct PresetFields {
  char label[48] = {};
  double frequencyHz = 0.0;
  double bandwidthHz = 0.0;
  double sampleRateHz = 0.0;
};
// get(index, preset) fills one preset and returns true when the plugin gave it.
using PresetGetter = std::function<bool(unsigned index, PresetFields& preset)>;

// At most the first 16 presets of a plugin that reports `count`; a preset is used only when the
// plugin gave it and its frequency lies strictly between 0 and 1e12 Hz; an empty label becomes
// the plugin's name.
std::vector<net::StatusPreset> statusPresets(unsigned count, const PresetGetter& get,
                                             const std::string& pluginName);

// One entry per plugin file of the host, in its order: the record's texts, the id as file name,
// whether the user stopped it or granted it tuning, whether it may ask to tune, its presets.
std::vector<net::StatusPlugin> statusPlugins(const std::vector<core::LoadedPlugin>& plugins,
                                             const std::vector<std::string>& stoppedIds,
                                             const std::vector<std::string>& tuneAllowedIds);

// One entry per host target that is still fresh for its kind, with the details the track-info
// provider knows (lookup returns null while the answer is pending or without a provider).
using TrackInfoLookup =
    std::function<const core::TrackInfoEntry*(const std::string& id, std::uint32_t kind)>;
std::vector<net::StatusTrack> statusTracks(const std::vector<core::HostTarget>& targets,
                                           const TrackInfoLookup& lookup);

// Text of a fixed-size field that need not end in NUL: up to the first NUL or the field's end.
std::string fixedFieldText(const char* field, std::size_t size);

}  // namespace selvane::gui
