#pragma once
// The plugin host: turns the library files of the plugins folder into LoadedPlugin records,
// loading, querying and validating each one. Accepted plugins stay loaded until the next rescan
// or unloadAll; rejected files stay in the list with the reason. GUI thread only.
#include <cstdint>
#include <string>
#include <vector>

#include "core/plugin_abi.h"
#include "platform/dynamic_library.h"

namespace selvane::core {

// The capability tables the decoder runner and the plugin services drive: the first listed
// table of each declared capability (null when not declared).
struct CapabilityTables {
  const DecoderTable* decoder = nullptr;
  const IqDecoderTable* iqDecoder = nullptr;
  const ImageDecoderTable* imageDecoder = nullptr;
  const TrackSourceTable* trackSource = nullptr;
  const PanelTable* panel = nullptr;
  const HostClientTable* hostClient = nullptr;
};

// One candidate plugin file, accepted or rejected.
struct LoadedPlugin : CapabilityTables {
  std::string path;  // full path of the library (file names that are not UTF-8 are repaired)
  std::string name, version, author, licence;  // the descriptor's texts; empty when rejected
  uint32_t capabilities = 0;  // as declared, unknown bits included; 0 when rejected
  bool loaded = false;        // accepted and kept loaded
  std::string error;          // why it was rejected; empty when loaded
  // The first listed table of the other declared capabilities (null when not declared).
  const PresetTable* preset = nullptr;
  const BasemapTable* basemap = nullptr;
  const TrackInfoTable* trackInfo = nullptr;
  // Identity of the loaded library (owned by the PluginHost); null unless loaded.
  const void* module = nullptr;
};

class PluginHost {
 public:
  PluginHost() = default;
  ~PluginHost();
  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  // Unloads everything, then loads every plugin file of folder (not recursive) in ascending
  // byte order of the paths. A missing or unreadable folder gives an empty list.
  void rescan(const std::string& folder);
  // Unloads every loaded library and empties the list. Every instance made from these plugins
  // must have been destroyed first.
  void unloadAll();

  const std::vector<LoadedPlugin>& plugins() const { return plugins_; }
  const std::string& folder() const { return folder_; }
  size_t loadedCount() const;

 private:
  std::vector<LoadedPlugin> plugins_;
  std::vector<platform::DynamicLibrary> modules_;
  std::string folder_;
};

// The candidate files of a folder, sorted: regular files (links followed) whose name is longer
// than the plugin suffix and ends in it, ignoring ASCII case.
std::vector<std::string> listPluginFiles(const std::string& folder);

// Loads, queries and validates one file. On success the library is moved into keep and the
// record is loaded; otherwise keep is left closed and the record carries the reason.
LoadedPlugin loadPlugin(const std::string& path, platform::DynamicLibrary& keep);

// Calls the query with this host's ABI version under the fault guard. False with the fault
// code when it faulted or threw; else true with its result (possibly null).
bool callQueryGuarded(SelvanePluginQueryFn query, const PluginDescriptor*& descriptor,
                      uint32_t& code);
// The same with the refusal text for a fault.
bool queryDescriptor(SelvanePluginQueryFn query, const PluginDescriptor*& descriptor,
                     std::string& error);
// The text for a query that faulted with code.
std::string queryFaultText(uint32_t code);

// The plugin id: the last component of the path, suffix included. pluginIdOf is the same.
std::string pluginId(const LoadedPlugin& plugin);
std::string pluginIdOf(const LoadedPlugin& plugin);

// Whether one of records is the plugin file named file, ignoring ASCII case.
bool listsPluginFile(const std::vector<LoadedPlugin>& records, const std::string& file);

// Exact, case-sensitive match of a non-empty s.
bool containsString(const std::vector<std::string>& list, const std::string& s);

}  // namespace selvane::core
