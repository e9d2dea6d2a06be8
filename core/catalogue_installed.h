#pragma once
// Whether a catalogue entry is installed: its build for this system is a file the plugin host
// lists (loaded or rejected) or a file the installed manifest records and that is still there.
#include <vector>

#include "core/plugin_catalogue.h"
#include "core/plugin_host.h"
#include "core/plugin_manifest.h"

namespace selvane::core {

// File names are compared ignoring ASCII case. False without a build for this system or when
// its file name is not a valid plugin file name.
bool isCatalogueEntryInstalled(const PluginCatalogEntry& entry,
                               const std::vector<LoadedPlugin>& records,
                               const std::vector<ManifestRecord>& manifestRecords);

}  // namespace selvane::core
