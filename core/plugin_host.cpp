/*
 * Loads plugin modules from a folder and records, for each candidate file, either what its
 * descriptor offers or why it was refused. rescan lists the files with the plugin suffix in sorted
 * order, and loadPlugin opens each one, finds the query symbol and runs inspect under
 * platform::runGuarded, so a fault while reading plugin memory becomes an error text. Only
 * accepted plugins keep their module open in modules_, and each loaded record gets its module
 * pointer only after that vector stops growing. The helpers at the end derive a plugin id from the
 * file name and search string lists.
 */
#include "core/plugin_host.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <system_error>

#include "core/digest.h"
#include "core/plugin_repo.h"
#include "core/plugin_validation.h"
#include "core/utf8_text.h"
#include "platform/fault_guard.h"

namespace selvane::core {

namespace fs = std::filesystem;

namespace {

std::string trimTrailingBlanks(std::string text) {
  // Only trailing newlines, carriage returns and spaces are stripped; tabs stay.
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r' || text.back() == ' '))
    text.pop_back();
  return text;
}

// Everything that reads plugin memory runs inside one guarded call: the query, the validation
// of what it returned and the copy of its texts. A descriptor pointer that is garbage then
// faults here and is refused instead of ending the program.
struct Inspection {
  SelvanePluginQueryFn query = nullptr;
  LoadedPlugin* record = nullptr;
  const PluginDescriptor* descriptor = nullptr;
  int code = 0;
};

void inspect(void* arg) {
  auto* in = static_cast<Inspection*>(arg);
  // The query is asked for the host ABI version.
  const PluginDescriptor* d = in->query(SELVANE_PLUGIN_ABI_VERSION);
  in->descriptor = d;
  in->code = validateDescriptor(d);
  LoadedPlugin& r = *in->record;
  if (in->code != kPluginAccepted) {
    // A rejected descriptor leaves only the rejection text; no other field is copied.
    r.error = describeRejection(in->code, d);
    return;
  }
  // Measure first: a text that runs into unmapped memory faults here, before any allocation.
  size_t lengths[4] = {std::strlen(d->name), std::strlen(d->version), std::strlen(d->author),
                       std::strlen(d->licence)};
  r.name.assign(d->name, lengths[0]);
  r.version.assign(d->version, lengths[1]);
  r.author.assign(d->author, lengths[2]);
  r.licence.assign(d->licence, lengths[3]);
  r.capabilities = d->capabilities;
  // A table is looked up only for a capability whose bit is set; any other stays null.
  auto table = [&](uint32_t bit) {
    return (d->capabilities & bit) ? findCapabilityTable(*d, bit) : nullptr;
  };
  r.decoder = static_cast<const DecoderTable*>(table(SELVANE_CAP_DECODER));
  r.iqDecoder = static_cast<const IqDecoderTable*>(table(SELVANE_CAP_IQ_DECODER));
  r.imageDecoder = static_cast<const ImageDecoderTable*>(table(SELVANE_CAP_IMAGE_DECODER));
  r.trackSource = static_cast<const TrackSourceTable*>(table(SELVANE_CAP_TRACK_SOURCE));
  r.panel = static_cast<const PanelTable*>(table(SELVANE_CAP_PANEL));
  r.hostClient = static_cast<const HostClientTable*>(table(SELVANE_CAP_HOST_CLIENT));
  r.preset = static_cast<const PresetTable*>(table(SELVANE_CAP_PRESET));
  r.basemap = static_cast<const BasemapTable*>(table(SELVANE_CAP_BASEMAP));
  r.trackInfo = static_cast<const TrackInfoTable*>(table(SELVANE_CAP_TRACK_INFO));
}

struct QueryCall {
  SelvanePluginQueryFn query;
  const PluginDescriptor* result;
};

void callQuery(void* arg) {
  auto* call = static_cast<QueryCall*>(arg);
  call->result = call->query(SELVANE_PLUGIN_ABI_VERSION);
}

// Clears everything an inspection may have filled before it faulted or refused the plugin.
void keepOnlyPathAndError(LoadedPlugin& r) {
  // Every field returns to its default except path and error.
  LoadedPlugin clean;
  clean.path = std::move(r.path);
  clean.error = std::move(r.error);
  r = std::move(clean);
}

}  // namespace

std::string queryFaultText(uint32_t code) {
  char buf[160];
  // The fault code is printed as at least eight hexadecimal digits.
  std::snprintf(buf, sizeof buf,
                "%s raised a structured exception (code 0x%08lX) - the plugin is faulty and was "
                "not loaded",
                SELVANE_PLUGIN_QUERY_SYMBOL, static_cast<unsigned long>(code));
  return buf;
}

bool callQueryGuarded(SelvanePluginQueryFn query, const PluginDescriptor*& descriptor,
                      uint32_t& code) {
  QueryCall call{query, nullptr};
  descriptor = nullptr;
  // After a fault descriptor stays null and code holds the fault.
  if (!platform::runGuarded(callQuery, &call, code)) return false;
  descriptor = call.result;
  return true;
}

bool queryDescriptor(SelvanePluginQueryFn query, const PluginDescriptor*& descriptor,
                     std::string& error) {
  error.clear();
  uint32_t code = 0;
  if (callQueryGuarded(query, descriptor, code)) return true;
  error = queryFaultText(code);
  return false;
}

LoadedPlugin loadPlugin(const std::string& path, platform::DynamicLibrary& keep) {
  // keep is closed first, so on every failure path it holds no module.
  keep.close();
  LoadedPlugin r;
  r.path = path;
  platform::DynamicLibrary library;
  std::string loaderError;
  if (!library.open(path, loaderError)) {
    r.error = "cannot be loaded as a module: " + trimTrailingBlanks(loaderError);
    return r;
  }
  void* symbol = library.symbol(SELVANE_PLUGIN_QUERY_SYMBOL, loaderError);
  if (!symbol) {
    r.error = std::string("not a selvane plugin: it exports no ") + SELVANE_PLUGIN_QUERY_SYMBOL;
    return r;
  }
  Inspection in;
  in.query = reinterpret_cast<SelvanePluginQueryFn>(symbol);
  in.record = &r;
  uint32_t faultCode = 0;
  if (!platform::runGuarded(inspect, &in, faultCode)) {
    r.error = queryFaultText(faultCode);
    // Whatever inspect filled before the fault is discarded.
    keepOnlyPathAndError(r);
    return r;
  }
  if (in.code != kPluginAccepted) {
    keepOnlyPathAndError(r);
    return r;
  }
  r.loaded = true;
  // The open module passes to keep only when the plugin was accepted.
  keep = std::move(library);
  return r;
}

std::vector<std::string> listPluginFiles(const std::string& folder) {
  std::vector<std::string> paths;
  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  if (ec) return paths;
  for (fs::directory_iterator end; it != end; it.increment(ec)) {
    if (ec) break;
    std::error_code statusError;
    if (!it->is_regular_file(statusError)) continue;
    if (!endsWithPluginSuffix(it->path().filename().string())) continue;
    paths.push_back(it->path().string());
  }
  // A listing cut short by an error keeps what it found before.
  std::sort(paths.begin(), paths.end());
  return paths;
}

PluginHost::~PluginHost() { unloadAll(); }

void PluginHost::unloadAll() {
  // Records go first because they hold pointers into modules_ and to tables inside the modules.
  plugins_.clear();
  for (auto& m : modules_) m.close();
  modules_.clear();
}

void PluginHost::rescan(const std::string& folder) {
  unloadAll();
  folder_ = folder;
  std::error_code ec;
  if (folder.empty() || !fs::is_directory(folder, ec)) return;
  for (const std::string& path : listPluginFiles(folder)) {
    // A file name that is not valid UTF-8 becomes an error record with a repaired path and is not
    // loaded.
    if (!isValidUtf8(path)) {
      LoadedPlugin r;
      r.path = repairUtf8(path);
      r.error = "the file name is not valid UTF-8; rename the file to load it";
      plugins_.push_back(std::move(r));
      continue;
    }
    platform::DynamicLibrary library;
    LoadedPlugin r = loadPlugin(path, library);
    // modules_ grows in the same order as the loaded records, which the index m below relies on.
    if (r.loaded) modules_.push_back(std::move(library));
    plugins_.push_back(std::move(r));
  }
  // Identity pointers into modules_ are taken once it no longer grows.
  size_t m = 0;
  for (auto& r : plugins_)
    if (r.loaded) r.module = &modules_[m++];
}

size_t PluginHost::loadedCount() const {
  return static_cast<size_t>(
      std::count_if(plugins_.begin(), plugins_.end(), [](const LoadedPlugin& p) { return p.loaded; }));
}

std::string pluginId(const LoadedPlugin& plugin) {
  // The id is the file name after the last slash or backslash: "/p/a.so" gives "a.so".
  size_t slash = plugin.path.find_last_of("/\\");
  return slash == std::string::npos ? plugin.path : plugin.path.substr(slash + 1);
}

std::string pluginIdOf(const LoadedPlugin& plugin) { return pluginId(plugin); }

bool listsPluginFile(const std::vector<LoadedPlugin>& records, const std::string& file) {
  // File names are compared ignoring case.
  return std::any_of(records.begin(), records.end(),
                     [&](const LoadedPlugin& r) { return equalsIgnoreCase(pluginId(r), file); });
}

bool containsString(const std::vector<std::string>& list, const std::string& s) {
  // An empty string is never found, so an empty id never counts as stopped or listed.
  if (s.empty()) return false;
  return std::find(list.begin(), list.end(), s) != list.end();
}

}  // namespace selvane::core
