#pragma once
// Saved plugin settings the window keeps for the plugin subsystem: the map window's place and
// the per-plugin permission lists.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::gui {

struct PluginsSection {
  int mapWindowWidth = 0;
  int mapWindowHeight = 0;
  int mapWindowX = 0;
  int mapWindowY = 0;
  int64_t lastUpdateCheck = 0;
  std::vector<std::string> tuneAllowedIds;
  std::vector<std::string> stoppedIds;
  std::vector<std::string> muteOverrideIds;
};

}  // namespace selvane::gui
