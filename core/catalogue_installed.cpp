/*
 * Looks for the entry's build for this system first among the host's plugin records, then among
 * manifest records whose file is still present.
 */
#include "core/catalogue_installed.h"

#include "core/digest.h"
#include "core/plugin_repo.h"

namespace selvane::core {

bool isCatalogueEntryInstalled(const PluginCatalogEntry& entry,
                               const std::vector<LoadedPlugin>& records,
                               const std::vector<ManifestRecord>& manifestRecords) {
  const PluginBuild* build = findPlatformBuild(entry);
  if (!build) return false;
  std::string file, error;
  // Only the checked name written to `file` is compared against both lists.
  if (!PluginRepo::validateFileName(build->file, file, error)) return false;
  if (listsPluginFile(records, file)) return true;
  for (const ManifestRecord& m : manifestRecords)
    if (!m.fileMissing && equalsIgnoreCase(m.file, file)) return true;
  return false;
}

}  // namespace selvane::core
