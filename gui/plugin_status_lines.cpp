#include "gui/plugin_status_lines.h"

namespace selvane::gui {

namespace {
const char* orDash(const std::string& text) { return text.empty() ? "-" : text.c_str(); }
}  // namespace

void printPluginHostStatus(std::FILE* out, const std::string& dir,
                           const std::vector<core::LoadedPlugin>& records,
                           const ManifestCounts& manifest, const std::string& enforceError) {
  int loaded = 0;
  for (const auto& r : records) loaded += r.loaded ? 1 : 0;
  std::fprintf(out, "plugin status: dir=%s candidates=%d loaded=%d blocked=%d managed=%d unmanaged=%d\n",
               dir.c_str(), static_cast<int>(records.size()), loaded, manifest.blocked,
               manifest.managed, manifest.unmanaged);
  if (!enforceError.empty()) std::fprintf(out, "plugin enforce: %s\n", enforceError.c_str());
  for (const auto& r : records)
    std::fprintf(out, "plugin host: file=%s loaded=%d name=%s version=%s error=%s\n",
                 core::pluginId(r).c_str(), r.loaded ? 1 : 0, r.name.c_str(), r.version.c_str(),
                 orDash(r.error));
}

}  // namespace selvane::gui
