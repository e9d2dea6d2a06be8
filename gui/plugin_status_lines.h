#pragma once
// The plugin status lines printed at the end of a test run (SELVANE_PLUGIN_STATUS): the state of
// the plugin subsystem, the source and the audio mute, each line one call of the C formatter.
// Built from a snapshot so the lines can be checked without a window.
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

#include "core/decoded_image.h"
#include "core/decoder_status.h"
#include "core/host_targets.h"
#include "core/muting_presets.h"
#include "core/plugin_host.h"
#include "core/plugin_policy.h"

namespace selvane::gui {

struct PluginStatusSnapshot {
  // plugins folder, manifest and host
  std::string dir;
  int blocked = 0;    // installed builds the version policies disable
  int managed = 0;    // records of the manifest
  int unmanaged = 0;  // plugin files the manifest does not record
  std::string enforceError;
  std::vector<core::LoadedPlugin> records;
  // source
  std::string sourceKind;  // "siggen", "file" or "soapy"
  std::string sourceName;
  double deviceRateHz = 0;
  double chainRateHz = 0;
  double centreHz = 0;
  bool running = false;
  std::string sourceStatus;
  // services
  std::vector<core::HostTarget> targets;
  int paths = 0;
  std::vector<core::PanelState> panels;
  int tuneRequests = 0;
  int tuneGranted = 0;
  std::vector<core::DecodedImage> images;
  // window state
  std::vector<std::string> stoppedIds;
  std::vector<core::PluginMuteEntry> muteEntries;
  bool muted = false;
  std::string mutedBy;
  // runner
  int activeDecoders = 0;
  int logLines = 0;
  uint64_t audioFed = 0;
  uint64_t iqFed = 0;
  std::vector<core::DecoderStatus> statuses;
  // the newest log entries first: (source, text)
  std::vector<std::pair<std::string, std::string>> newestLines;
  // enforcement
  std::vector<core::QuarantineEntry> blockedEntries;
  std::vector<core::PluginUpdate> updates;
};

void printPluginStatus(std::FILE* out, const PluginStatusSnapshot& s);

}  // namespace selvane::gui
