#pragma once
// The plugin repository: where plugin builds come from and how their files are named, fetched
// and verified. The window owns one; its progress and cancel flag are shared with the transfer
// that runs on a job thread.
#include <atomic>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/plugin_catalogue.h"
#include "core/plugin_manifest.h"
#include "core/plugin_policy.h"

namespace selvane::core {

// True when the name is longer than the plugin suffix and ends in it, ignoring ASCII case.
// The suffix alone is refused.
bool endsWithPluginSuffix(std::string_view name);

// Suffix a quarantined plugin file carries after its plugin file name.
inline constexpr const char* kQuarantineSuffix = ".disabled";

class PluginRepo {
 public:
  // The catalogue as last fetched by fetchIndex (touched only by the job that fetches).
  std::vector<PluginCatalogEntry> entries;
  // Transfer progress (0..1) and cancel flag of the catalogue and install transfers. The cancel
  // flag is cleared by whoever starts a transfer, before the job thread exists, so that a cancel
  // raised right after the start (a shutdown) is never lost; the transfers only read it.
  std::atomic<float> progress{0.0f};
  std::atomic<bool> cancel{false};

  // --- catalogue ---------------------------------------------------------------------------

  // Built-in catalogue address (a build setting, empty in a build that contacts nothing).
  static std::string defaultCatalogueUrl();

  // Downloads and parses index.json into entries (emptied first; empty after any failure).
  bool fetchIndex(const std::string& url, std::string& error);

  // Strict reader of index.json: the first fault refuses the whole text. Clears entries and
  // error first; the list is filled only when every item passed.
  static bool parseIndex(const std::string& text, std::vector<PluginCatalogEntry>& entries,
                         std::string& error);

  // --- installed manifest --------------------------------------------------------------------

  static std::string manifestPath(const std::string& folder);

  // Loads installed.json and reconciles it with the plugin files in the folder. False only when
  // the file exists but cannot be opened or its text is refused (the manifest is then empty
  // of records and policies, and every plugin file is unrecorded).
  static bool loadManifest(const std::string& folder, PluginManifest& manifest, std::string& error);

  // Reads the text of installed.json. Bad items are skipped with a note; false when the text as
  // a whole is unusable. Clears records, policies and error; appends to notes.
  static bool readManifest(const std::string& text, std::vector<ManifestRecord>& records,
                           std::vector<ManifestPolicy>& policies, std::vector<std::string>& notes,
                           std::string& error);

  // Replaces installed.json atomically with exactly these lists.
  static bool saveManifest(const std::string& folder, const std::vector<ManifestRecord>& records,
                           const std::vector<ManifestPolicy>& policies, std::string& error);

  // --- version order and policies ------------------------------------------------------------

  // -1, 0 or 1: a total order over any version text (dot-separated parts, digit runs compared
  // as numbers of any length, a numeric part above a non-numeric one).
  static int compareVersions(const std::string& a, const std::string& b);

  // Copy of the first policy with the record's id, or the empty policy (known false).
  static ManifestPolicy findPolicy(const std::vector<ManifestPolicy>& policies,
                                   const ManifestRecord& record);
  // Merges each catalogue entry's policy (overwrite by id, else append); others stay.
  static void updatePolicies(std::vector<ManifestPolicy>& policies,
                             const std::vector<PluginCatalogEntry>& catalogue);
  // Loads installed.json, merges the catalogue's policies and saves. An installed.json that
  // exists but cannot be read is left as it is: the load error is returned.
  static bool rememberPolicies(const std::string& folder,
                               const std::vector<PluginCatalogEntry>& catalogue, std::string& error);

  static QuarantineReason disabledReason(const ManifestRecord& record, const ManifestPolicy& policy);
  static std::size_t countDisabled(const std::vector<ManifestRecord>& records,
                                   const std::vector<ManifestPolicy>& policies);
  static std::vector<QuarantineEntry> quarantineList(const std::vector<ManifestRecord>& records,
                                                     const std::vector<ManifestPolicy>& policies);
  // One sentence for the user; empty when the plugin stays enabled.
  static std::string describeDisabled(const ManifestRecord& record, const ManifestPolicy& policy);
  // Updates the catalogue offers for installed records, in catalogue order. Each update points
  // into `catalogue`.
  static std::vector<PluginUpdate> planUpdates(const std::vector<PluginCatalogEntry>& catalogue,
                                               const std::vector<ManifestRecord>& records);

  // --- install, update and removal -----------------------------------------------------------

  // Downloads the entry's build for this system into a part file beside the target while
  // hashing it, checks the digest and renames it over the target (a loaded library keeps its
  // old file; a failed rename leaves the old file in place). path is the installed file.
  bool install(const PluginCatalogEntry& entry, const std::string& folder, std::string& path,
               std::string& error);
  // Writes the install's record and merges the entry's policy into installed.json. An
  // installed.json that exists but cannot be read is left as it is: the load error is returned.
  static bool recordInstall(const std::string& folder, const PluginCatalogEntry& entry,
                            std::string& error);
  // Installs and records a planned update. A record failure returns false with path set.
  bool applyUpdate(const PluginUpdate& update, const std::string& folder, std::string& path,
                   std::string& error);
  // Deletes an installed plugin file (its record stays; the next load flags it missing).
  static bool remove(const std::string& folder, const std::string& file, std::string& error);
  // Deletes the quarantined file `file` + suffix.
  static bool deleteDisabled(const std::string& folder, const std::string& file,
                             const std::string& suffix, std::string& error);

  // Longest plugin file name accepted.
  static constexpr std::size_t kMaxFileNameLength = 128;

  // The one test for a plugin file name taken from the catalogue or installed.json before it
  // is joined to the plugins folder: no separators, no way out of the folder, the plugin
  // suffix, no device name. Clears name and error first; on success name is a copy of file.
  static bool validateFileName(const std::string& file, std::string& name, std::string& error);

  // GETs a small text body (at most maxBytes). Clears body and error first; on failure the
  // body keeps what arrived before it.
  static bool fetchText(const std::string& url, std::uint64_t maxBytes, std::string& body,
                        std::string& error);

  // Downloads into destination + ".part", checks the SHA-256 digest and only then renames the
  // file into place. On failure no part file is left and the destination is untouched.
  static bool fetchVerifiedFile(const std::string& url, const std::string& expectedSha256,
                                const std::string& destination, std::uint64_t maxBytes,
                                std::string& error, std::atomic<float>* progress,
                                const std::atomic<bool>* cancel);
};

}  // namespace selvane::core
