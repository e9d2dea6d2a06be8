#pragma once
// The plugin status lines printed at the end of a test run (SELVANE_PLUGIN_STATUS), each one
// call of the C formatter on the given stream.
#include <cstdio>
#include <string>
#include <vector>

#include "core/plugin_host.h"

namespace selvane::gui {

// Counts taken from the installed-plugins manifest.
struct ManifestCounts {
  int blocked = 0;    // installed builds the version policies disable
  int managed = 0;    // records of the manifest
  int unmanaged = 0;  // plugin files the manifest does not record
};

// "plugin status", then "plugin enforce" when enforceError is not empty, then one "plugin host"
// line per record of the host.
void printPluginHostStatus(std::FILE* out, const std::string& dir,
                           const std::vector<core::LoadedPlugin>& records,
                           const ManifestCounts& manifest, const std::string& enforceError);

}  // namespace selvane::gui
