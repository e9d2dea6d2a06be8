#pragma once
// What the decoder runner and the plugin services need of one candidate plugin: its id, name,
// whether it is loaded, and its validated capability tables. Built from the plugin host's list,
// or directly by tests.
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "core/plugin_host.h"

namespace selvane::core {

struct PluginTables : CapabilityTables {
  std::string id;    // the plugin's file name
  std::string name;  // the descriptor's name
  bool loaded = false;
};

// The host's records in list order, rejected ones included (they are not loaded).
std::vector<PluginTables> pluginTables(const PluginHost& host);

}  // namespace selvane::core
