#include "core/catalogue_installed.h"

#include "core/plugin_repo.h"

namespace selvane::core {

namespace {
bool equalIgnoringAsciiCase(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'A' && x <= 'Z') x = static_cast<char>(x - 'A' + 'a');
    if (y >= 'A' && y <= 'Z') y = static_cast<char>(y - 'A' + 'a');
    if (x != y) return false;
  }
  return true;
}
}  // namespace

bool isCatalogueEntryInstalled(const PluginCatalogEntry& entry,
                               const std::vector<LoadedPlugin>& records,
                               const std::vector<ManifestRecord>& manifestRecords) {
  const PluginBuild* build = findPlatformBuild(entry);
  if (!build) return false;
  std::string file, error;
  if (!PluginRepo::validateFileName(build->file, file, error)) return false;
  for (const LoadedPlugin& r : records)
    if (equalIgnoringAsciiCase(pluginId(r), file)) return true;
  for (const ManifestRecord& m : manifestRecords)
    if (!m.fileMissing && equalIgnoringAsciiCase(m.file, file)) return true;
  return false;
}

}  // namespace selvane::core
