#pragma once
// The plugin catalogue (index.json): the records it becomes, its strict reader and the choice of
// the build that fits this system.
#include <cstdint>
#include <nlohmann/json_fwd.hpp>
#include <string>
#include <vector>

#include "core/plugin_abi.h"

namespace selvane::core {

// The plugin ABI version this host loads; catalogue builds for any other version are refused.
inline constexpr std::uint32_t kHostPluginAbiVersion = SELVANE_PLUGIN_ABI_VERSION;

// Largest catalogue accepted, downloaded or read from a local file.
inline constexpr std::uint64_t kCatalogueFileMaxBytes = 4194304;

// One platform build of a catalogue entry.
struct PluginBuild {
  std::string os;         // compared ignoring ASCII case
  std::string arch;       // compared ignoring ASCII case
  std::string file;       // name to install under; still subject to PluginRepo::validateFileName
  std::string url;        // https
  std::string sha256;     // 64 lower-case hexadecimal digits
  std::uint64_t sizeBytes = 0;  // as announced; shown only, never enforced
};

// One plugin of the catalogue.
struct PluginCatalogEntry {
  std::string id;
  std::string name;
  std::string version;
  std::string author;
  std::string licence;
  std::string summary;
  std::string description;
  std::string homepage;
  std::string legalNotice;
  std::uint32_t abiVersion = 0;
  std::string minSupportedVersion;
  std::vector<PluginBuild> builds;
  bool abiCompatible = false;  // abiVersion == kHostPluginAbiVersion
};

// Reads a string member. Present and not null: it must be a string (copied to out), and a
// required one must not be empty. Absent or null: fine when optional (out untouched). Error texts
// begin with label.
bool readStringField(const nlohmann::json& object, const char* name, bool required,
                     std::string& out, const std::string& label, std::string& error);

// The same for non-negative JSON integers (a fraction or exponent is not an integer).
bool readIntegerField(const nlohmann::json& object, const char* name, bool required,
                      std::uint64_t& out, const std::string& label, std::string& error);

// Platform and architecture names of the builds this system runs.
const char* buildOs();
const char* buildArch();

// The first build for buildOs()/buildArch() (ASCII case ignored, exact length); null when none.
const PluginBuild* findPlatformBuild(const PluginCatalogEntry& entry);

// Reads a local index.json (at most kCatalogueFileMaxBytes) and parses it like a fetched one.
// Clears entries and error first; on failure the list stays empty.
bool readCatalogueFile(const std::string& path, std::vector<PluginCatalogEntry>& entries,
                       std::string& error);

}  // namespace selvane::core
