#pragma once
// Which running plugins want the audio muted at the present tuning: a plugin whose "mute audio
// while running" setting is on mutes when one of its presets lies at the centre or listening
// frequency.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::core {

struct PluginMuteEntry {
  struct Preset {
    double frequencyHz = 0;
    double bandwidthHz = 0;
    bool centre = false;  // compared with the centre frequency, else the listening frequency
  };
  std::string id;
  std::string name;
  bool running = false;
  bool mutes = false;
  std::vector<Preset> presets;
};

struct MutingMatch {
  bool matched = false;
  std::vector<std::string> names;
  std::vector<std::string> ids;
};

// freqs[0] the centre, freqs[1] the listening frequency. Tolerance max(bandwidth / 2, 5000) Hz,
// 5000 Hz without a bandwidth; one match per entry.
MutingMatch matchMutingPresets(const std::vector<PluginMuteEntry>& entries, const double freqs[2]);
bool isAnyNamedPluginMuting(const std::vector<PluginMuteEntry>& entries,
                            const std::vector<std::string>& ids);
// The default of a plugin's mute setting: it has an IQ decoder.
bool hasIqDecoderCapability(uint32_t capabilities);

}  // namespace selvane::core
