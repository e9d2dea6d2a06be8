// Where the plugin store meets the window's plugin management: the folder installs go to, the
// manifest and host files the installed test reads, and the reload after a catalogue or install.
#include "gui/app_window.h"

namespace selvane::gui {

std::string AppWindow::storePluginsFolder() const { return plugins_.folder(); }

const std::vector<core::ManifestRecord>& AppWindow::storeManifestRecords() const {
  return storeManifest_.records;
}

std::vector<std::string> AppWindow::pluginHostFileNames() const {
  std::vector<std::string> names;
  for (const core::LoadedPlugin& plugin : plugins_.host().plugins()) names.push_back(core::pluginId(plugin));
  return names;
}

void AppWindow::reloadPluginsForStore() {
  plugins_.reload();
  std::string ignored;
  core::PluginRepo::loadManifest(plugins_.folder(), storeManifest_, ignored);
}

}  // namespace selvane::gui
