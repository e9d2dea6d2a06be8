#pragma once
// Saved plugin settings the window keeps besides the per-plugin choices (plugins_.choices()):
// the map window's place and the time of the last plugin update check.
#include <cstdint>

namespace selvane::gui {

struct PluginSettingsSection {
  int mapWindowWidth = 0;
  int mapWindowHeight = 0;
  int mapWindowX = 0;
  int mapWindowY = 0;
  int64_t lastUpdateCheck = 0;
};

}  // namespace selvane::gui
