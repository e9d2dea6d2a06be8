// Where the plugin store meets the window's plugin management: the folder installs go to, the
// manifest and host files the installed test reads, and the reload after a catalogue or install.
#include <filesystem>

#include "gui/app_window.h"
#include "platform/folders.h"

namespace selvane::gui {

std::string AppWindow::storePluginsFolder() const { return storeFolder_; }

const std::vector<core::ManifestRecord>& AppWindow::storeManifestRecords() const {
  return storeManifest_.records;
}

std::vector<std::string> AppWindow::pluginHostFileNames() const { return {}; }

void AppWindow::reloadPluginsForStore() {
  // The per-user plugins folder until the plugin management chooses the folder itself.
  const std::string root = platform::localAppDataFolder();
  storeFolder_ = root.empty() ? std::string("plugins")
                              : (std::filesystem::path(root) / "orbalt" / "plugins").string();
  std::string ignored;
  core::PluginRepo::loadManifest(storeFolder_, storeManifest_, ignored);
  plugins_.reload();
}

}  // namespace selvane::gui
