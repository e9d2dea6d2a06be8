#pragma once
// What the decoder runner and the plugin services need of one candidate plugin: its id, name,
// whether it is loaded, and its validated capability tables. Built from the plugin host's list,
// or directly by tests.
#include <string>
#include <vector>

#include "core/plugin_abi.h"

namespace selvane::core {

struct PluginTables {
  std::string id;    // the plugin's file name
  std::string name;  // the descriptor's name
  bool loaded = false;
  const DecoderTable* decoder = nullptr;
  const IqDecoderTable* iqDecoder = nullptr;
  const ImageDecoderTable* imageDecoder = nullptr;
  const TrackSourceTable* trackSource = nullptr;
  const PanelTable* panel = nullptr;
  const HostClientTable* hostClient = nullptr;
};

// True when the non-empty s is in list (exact bytes).
bool listContains(const std::vector<std::string>& list, const std::string& s);

}  // namespace selvane::core
