/*
 * Runs the store's catalogue fetch, install and update as std::async jobs and folds their results
 * into the texts the panel shows. A start call refuses while busy(), resets the texts, clears the
 * cancel flag and launches a job whose body works on the copies it captured. poll, called each
 * frame, collects a finished future without blocking and moves its result into the catalogue,
 * status, report and error fields. installBlocker and the text helpers derive row labels, install
 * verdicts and the test-run dump from that state.
 */
#include "gui/plugin_store.h"

#include <chrono>
#include <exception>


namespace selvane::gui {

namespace {

constexpr const char* kNoCatalogueText =
    "no plugin catalogue is configured: enter an https:// address or the path of a local index.json";

// Must only be called from inside a catch handler. The bare throw rethrows the exception being
// handled so its message can be read; with no active exception the rethrow calls std::terminate.
std::string exceptionText(const char* job) {
  try {
    throw;
  } catch (const std::exception& e) {
    return std::string("the ") + job + " stopped on an unexpected error: " + e.what();
  } catch (...) {
    return std::string("the ") + job + " stopped on an unexpected error";
  }
}

template <typename T>
bool isReady(const std::future<T>& job) {
  // A zero wait polls without blocking. valid() is checked first because wait_for needs a shared
  // state, and get() has already emptied a future that was collected.
  return job.valid() && job.wait_for(std::chrono::seconds(0)) == std::future_status::ready;
}

}  // namespace

CatalogFetchResult runCatalogueJob(core::PluginRepo& repo, const std::string& address,
                                   const std::string& pluginsFolder) {
  CatalogFetchResult result;
  try {
    if (address.empty()) {
      result.error = kNoCatalogueText;
      return result;
    }
    // An address without a scheme separator is read as a local index file. Anything containing ://
    // goes through the repository fetch, and its entries are copied out only on success.
    if (address.find("://") == std::string::npos) {
      result.ok = core::readCatalogueFile(address, result.entries, result.error);
    } else {
      result.ok = repo.fetchIndex(address, result.error);
      if (result.ok) result.entries = repo.entries;
    }
    if (!result.ok) return result;
    std::string error;
    // If the policies cannot be saved, the job still succeeds: ok stays true and the failure
    // travels as a note.
    if (!core::PluginRepo::rememberPolicies(pluginsFolder, result.entries, error)) {
      result.note =
          "the catalogue loaded, but its plugin version policy could not be saved, so it will not "
          "be remembered: " + error;
    }
  } catch (...) {
    // An exception discards the partial result, so no half-read entries reach the window.
    result = CatalogFetchResult();
    result.error = exceptionText("catalogue job");
  }
  return result;
}

PluginInstallResult runInstallJob(core::PluginRepo& repo, const core::PluginCatalogEntry& entry,
                                  const std::string& pluginsFolder) {
  PluginInstallResult result;
  result.name = entry.name;
  try {
    result.ok = repo.install(entry, pluginsFolder, result.path, result.error);
    // The install counts as done even if writing the record fails; recordError carries that
    // failure and poll reports it.
    if (result.ok) core::PluginRepo::recordInstall(pluginsFolder, entry, result.recordError);
  } catch (...) {
    result.ok = false;
    result.error = exceptionText("install job");
  }
  return result;
}

PluginInstallResult runUpdateJob(core::PluginRepo& repo, core::PluginUpdate update,
                                 const core::PluginCatalogEntry& entry, const std::string& pluginsFolder) {
  PluginInstallResult result;
  result.name = entry.name;
  result.isUpdate = true;
  try {
    // Points the update at the job's own copy of the entry, so applyUpdate never reads the
    // catalogue that the GUI thread may replace.
    update.entry = &entry;
    result.ok = repo.applyUpdate(update, pluginsFolder, result.path, result.error);
  } catch (...) {
    result.ok = false;
    result.error = exceptionText("update job");
  }
  return result;
}

// Raising cancel lets a running repository transfer stop early. The futures, declared last, are
// destroyed first and block until the job returns, so the repository outlives the job.
PluginStore::~PluginStore() { repo.cancel = true; }

bool PluginStore::startCatalogFetch(const std::string& address, const std::string& pluginsFolder) {
  if (busy()) return false;
  // A new fetch drops the old catalogue, selection and notice acknowledgement before the job
  // starts, so nothing stale is shown or installable while it runs.
  catalogue.clear();
  selectedEntry = -1;
  legalNoticeAccepted = false;
  catalogueError.clear();
  catalogueStatus.clear();
  installReport.clear();
  installError.clear();
  catalogueFetchRunning = true;
  repo.cancel = false;
  catalogueFetchJob = std::async(std::launch::async, [this, address, pluginsFolder] {
    return runCatalogueJob(repo, address, pluginsFolder);
  });
  return true;
}

bool PluginStore::startInstall(core::PluginCatalogEntry entry, const std::string& pluginsFolder) {
  if (busy()) return false;
  installReport.clear();
  installError.clear();
  jobName = entry.name;
  installRunning = true;
  repo.cancel = false;
  // The entry is moved into the lambda so the job owns it. The job reaches the repository through
  // this, which the destructor's blocking futures keep alive.
  installJob = std::async(std::launch::async, [this, entry = std::move(entry), pluginsFolder] {
    return runInstallJob(repo, entry, pluginsFolder);
  });
  return true;
}

bool PluginStore::startUpdate(const core::PluginUpdate& update, const std::string& pluginsFolder) {
  if (busy() || !update.entry) return false;
  installReport.clear();
  installError.clear();
  jobName = update.entry->name;
  installRunning = true;
  repo.cancel = false;
  // The job owns a copy of the entry: the shown catalogue may change while it runs.
  installJob = std::async(std::launch::async, [this, update, entry = *update.entry, pluginsFolder] {
    return runUpdateJob(repo, update, entry, pluginsFolder);
  });
  return true;
}

StorePollOutcome PluginStore::poll() {
  StorePollOutcome outcome;
  // The running flag guards get(), which may be called only once per future.
  if (catalogueFetchRunning && isReady(catalogueFetchJob)) {
    CatalogFetchResult result = catalogueFetchJob.get();
    catalogueFetchRunning = false;
    outcome.catalogueCollected = true;
    if (result.ok) {
      catalogue = std::move(result.entries);
      catalogueStatus = catalogueStatusText(catalogue.size());
      outcome.catalogueLoaded = true;
      // A loaded catalogue always requests a plugin reload, even when it arrives with a note.
      outcome.reloadPlugins = true;
      // The note goes into the red error line although the catalogue itself loaded.
      if (!result.note.empty()) catalogueError = result.note;
    } else {
      catalogue.clear();
      catalogueError = result.error;
    }
  }
  if (installRunning && isReady(installJob)) {
    PluginInstallResult result = installJob.get();
    installRunning = false;
    jobName.clear();
    // A failed job that still put a file in place (non-empty path) also requests a reload, so the
    // host sees what is on disk.
    if (result.ok || !result.path.empty()) outcome.reloadPlugins = true;
    if (result.ok) {
      installReport = (result.isUpdate ? "Updated " : "Installed ") + result.name + " to " + result.path;
      if (!result.recordError.empty()) {
        installError = result.name + " was installed, but its record could not be written: " +
                       result.recordError + ". It will not be version-checked until that is repaired.";
      }
    } else {
      installError = result.error;
    }
  }
  return outcome;
}

std::string PluginStore::installBlocker(int index, bool noticeAccepted, const InstalledTest& installed) const {
  // The checks run in a fixed order and the first failure wins: selection, busy, exact ABI match,
  // platform build, licence, already installed, legal notice.
  if (index < 0 || static_cast<std::size_t>(index) >= catalogue.size()) return "no plugin selected";
  if (busy()) return "a transfer is already in progress";
  const core::PluginCatalogEntry& entry = catalogue[static_cast<std::size_t>(index)];
  if (entry.abiVersion != core::kHostPluginAbiVersion) {
    return "not compatible with this version (built for plugin ABI " + std::to_string(entry.abiVersion) +
           ", this build requires exactly " + std::to_string(core::kHostPluginAbiVersion) + ")";
  }
  if (!core::findPlatformBuild(entry)) {
    return std::string("no build for ") + core::buildOs() + "/" + core::buildArch();
  }
  if (entry.licence.empty()) return "the catalogue entry declares no licence";
  // An empty InstalledTest is skipped, so without one no entry counts as installed.
  if (installed && installed(entry)) return "already installed";
  if (!entry.legalNotice.empty() && !noticeAccepted) return "the legal notice must be acknowledged first";
  return std::string();
}

void PluginStore::select(int index) {
  selectedEntry = index;
  legalNoticeAccepted = false;
  installReport.clear();
  installError.clear();
}

std::string catalogueStatusText(std::size_t count) {
  return std::to_string(count) + (count == 1 ? " plugin in the catalogue" : " plugins in the catalogue");
}

std::string catalogueRowLabel(const core::PluginCatalogEntry& entry, bool installed) {
  // The installed tag outranks the incompatible one.
  const char* suffix = installed ? "  [installed]" : !entry.abiCompatible ? "  [incompatible]" : "";
  std::string label = entry.name + " " + entry.version + suffix;
  if (label.size() > 255) label.resize(255);
  return label;
}

std::vector<std::string> catalogueDumpLines(const PluginStore& store, int frameIndex,
                                            const InstalledTest& installed) {
  std::vector<std::string> lines;
  // Any catalogue error, including the policy note that poll stores there while the catalogue
  // loaded, ends the dump after one FAILED line with no entry lines.
  if (!store.catalogueError.empty()) {
    lines.push_back("plugin catalogue: FAILED frame=" + std::to_string(frameIndex) + " " +
                    store.catalogueError + "\n");
    return lines;
  }
  lines.push_back("plugin catalogue: frame=" + std::to_string(frameIndex) +
                  " entries=" + std::to_string(store.catalogue.size()) + "\n");
  auto verdict = [](const std::string& blocker) {
    return blocker.empty() ? std::string("ok") : "blocked(" + blocker + ")";
  };
  for (std::size_t k = 0; k < store.catalogue.size(); ++k) {
    const core::PluginCatalogEntry& e = store.catalogue[k];
    const int index = static_cast<int>(k);
    lines.push_back("plugin entry: id=" + e.id + " abi=" + std::to_string(e.abiVersion) +
                    " compatible=" + (e.abiCompatible ? "1" : "0") +
                    " installed=" + (installed && installed(e) ? "1" : "0") +
                    " legal=" + (e.legalNotice.empty() ? "0" : "1") + " licence=\"" + e.licence + "\"" +
                    " install=" + verdict(store.installBlocker(index, false, installed)) +
                    " installAcked=" + verdict(store.installBlocker(index, true, installed)) + "\n");
  }
  return lines;
}

}  // namespace selvane::gui
