#pragma once
// installed.json: what the plugin repository put into the plugins folder (one record per
// installed plugin) and the version policies the catalogue last stated (one per catalogue id).
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::core {

struct ManifestRecord {
  std::string id;       // catalogue id; unique within the manifest
  std::string name;     // display name; may be empty
  std::string version;  // installed version (plugin version order)
  std::string file;     // bare file name inside the plugins folder, a valid plugin file name
  std::string sha256;   // digest of the file as installed (lower case), or empty
  std::uint32_t abiVersion = 0;  // 0: not stated
  std::int64_t installedAt = 0;  // seconds since the Unix epoch; 0: not stated
  bool fileMissing = false;      // set by the loader; never stored
  bool fileModified = false;     // set by the loader; never stored
};

struct ManifestPolicy {
  std::string id;
  bool known = false;  // false only in the empty policy a failed lookup returns
  std::string minSupportedVersion;
  std::string catalogueVersion;
  std::uint32_t abiVersion = 0;
};

struct PluginManifest {
  std::vector<ManifestRecord> records;
  std::vector<ManifestPolicy> policies;
  std::vector<std::string> unrecordedFiles;  // plugin files no record names, sorted by name
  std::vector<std::string> notes;            // what the loader skipped, flagged or failed to do
};

// The complete text of installed.json for these lists: members in ascending order, four-space
// indentation, one trailing line feed. Policies whose known flag is clear are left out.
std::string manifestToJson(const std::vector<ManifestRecord>& records,
                           const std::vector<ManifestPolicy>& policies);

}  // namespace selvane::core
