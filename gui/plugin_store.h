#pragma once
// The plugin store section of the window: the catalogue it shows, its three background jobs
// (catalogue fetch, install, update; at most one at a time) and the lines it reports. Everything
// here runs on the GUI thread except the job bodies, which touch only their own copies, the
// repository (entries, atomic progress and cancel flag) and the plugins folder on disk.
#include <functional>
#include <future>
#include <string>
#include <vector>

#include "core/plugin_repo.h"

namespace selvane::gui {

struct CatalogFetchResult {
  bool ok = false;
  std::vector<core::PluginCatalogEntry> entries;
  std::string error;
  std::string note;  // shown although ok: the version policies could not be saved
};

struct PluginInstallResult {
  bool ok = false;
  std::string name;         // the entry's display name
  std::string path;         // the file put in place; empty when nothing was
  std::string error;
  bool isUpdate = false;
  std::string recordError;  // install job only: the file is in place but not recorded
};

// The job bodies. They never throw: an exception becomes the result's error text.
CatalogFetchResult runCatalogueJob(core::PluginRepo& repo, const std::string& address,
                                   const std::string& pluginsFolder);
PluginInstallResult runInstallJob(core::PluginRepo& repo, const core::PluginCatalogEntry& entry,
                                  const std::string& pluginsFolder);
// `entry` is the job's own copy of the update's catalogue entry.
PluginInstallResult runUpdateJob(core::PluginRepo& repo, core::PluginUpdate update,
                                 const core::PluginCatalogEntry& entry, const std::string& pluginsFolder);

// Whether a catalogue entry is installed (the window's plugin management answers it).
using InstalledTest = std::function<bool(const core::PluginCatalogEntry&)>;

// What the window does after a poll collected a result.
struct StorePollOutcome {
  bool catalogueCollected = false;  // a catalogue job ended this frame
  bool catalogueLoaded = false;     // ... and brought a catalogue (time of the last check)
  bool reloadPlugins = false;       // a catalogue arrived or a job put a file in place
};

class PluginStore {
 public:
  PluginStore() = default;
  // Raises the cancel flag, then waits for a running job (its future's destructor).
  ~PluginStore();
  PluginStore(const PluginStore&) = delete;
  PluginStore& operator=(const PluginStore&) = delete;

  bool busy() const { return catalogueFetchRunning || installRunning; }

  // Each refuses (false, nothing changed) while a store job runs. The cancel flag is cleared
  // here, before the job thread exists, so a cancel raised right after the start is kept.
  bool startCatalogFetch(const std::string& address, const std::string& pluginsFolder);
  bool startInstall(core::PluginCatalogEntry entry, const std::string& pluginsFolder);
  bool startUpdate(const core::PluginUpdate& update, const std::string& pluginsFolder);

  // Collects finished jobs without waiting and moves their results into the lines.
  StorePollOutcome poll();

  // Why the catalogue entry at index cannot be installed now; empty when it can.
  std::string installBlocker(int index, bool noticeAccepted, const InstalledTest& installed) const;

  // A click on a catalogue row.
  void select(int index);

  void cancelTransfer() { repo.cancel = true; }

  // --- state (read by the panel, the status dump and the status publisher) ---
  // The menu column's entry: catalogue address (configuration key pluginCatalogueUrl), its input
  // buffer, and the browser's visibility (pluginBrowserOpen).
  std::string catalogueUrl;
  char catalogueUrlInput[512] = {};
  bool browserOpen = false;
  bool browserShown = false;  // drawn this frame
  core::PluginRepo repo;
  std::vector<core::PluginCatalogEntry> catalogue;
  std::string catalogueError;   // red
  std::string catalogueStatus;  // dimmed
  int selectedEntry = -1;
  bool legalNoticeAccepted = false;
  std::string installReport;  // green: last install, update or removal that succeeded
  std::string installError;   // red
  std::string jobName;        // plugin being installed or updated
  bool catalogueFetchRunning = false;
  bool installRunning = false;

  // Last: destroyed first, so a job never outlives the repository it uses.
  std::future<CatalogFetchResult> catalogueFetchJob;
  std::future<PluginInstallResult> installJob;
};

// --- texts ---

// "1 plugin in the catalogue", "0 plugins in the catalogue", ...
std::string catalogueStatusText(std::size_t count);
// The catalogue row: name, version and "  [installed]" / "  [incompatible]".
std::string catalogueRowLabel(const core::PluginCatalogEntry& entry, bool installed);
// The lines a plugin test run prints for the catalogue result (each ends in a line feed).
std::vector<std::string> catalogueDumpLines(const PluginStore& store, int frameIndex,
                                            const InstalledTest& installed);

}  // namespace selvane::gui
