#pragma once
// Window state of the windows that plugins feed: the "Map" window with its target list, the
// picture windows and their textures.
#include <cstdint>
#include <string>
#include <vector>

#include "core/decoded_image.h"
#include "gui/map_view.h"
#include "gui/plugin_window_rules.h"

namespace selvane::gui {

struct PluginWindowsSection {
  bool mapWindowOpen = false;
  bool hadFreshTargets = false;  // the previous frame's fresh-target test, for the rising edge
  MapView mapView;
  std::vector<core::DecodedImage> decodedImages;
  // Index-parallel to decodedImages.
  std::vector<uint32_t> imageTextures;
  std::vector<uint64_t> imageRevisions;
  std::vector<std::string> imageSources;
  std::string imageSaveStatus;
  float homeLatInput = 0.0f;
  float homeLonInput = 0.0f;
  std::vector<uint8_t> uploadScratch;
  PluginWindowCascade cascade;  // first placements of the plugin windows, decoder output included
};

}  // namespace selvane::gui
