#pragma once
// The floating windows that plugins feed: "Map" with the target list and the map canvas, one
// picture window per image decoder with "Save as BMP", and one window per plugin panel.
// GUI thread, once per frame.
#include <functional>
#include <string>
#include <vector>

#include "core/plugin_host.h"
#include "core/plugin_runner.h"
#include "core/plugin_services.h"
#include "core/tile_cache.h"
#include "core/track_info_cache.h"
#include "gui/plugin_windows_section.h"

namespace selvane::gui {

// The map window's rectangle in screen pixels, kept with the saved settings; a width or height
// below 1 means the window was never placed. Followed every visible frame.
struct MapWindowPlace {
  int& width;
  int& height;
  int& x;
  int& y;
};

struct PluginWindowSources {
  core::PluginServices& services;
  core::PluginRunner& runner;
  core::TileCache& tiles;
  core::TrackInfoCache& trackInfo;
  MapWindowPlace mapPlace;
  std::string recordingsFolder;  // "." when empty
  std::function<void(const char*)> notePanelUsed;
  std::function<void()> drawDecoderOutput;
  // Test runs: each plugin window's rectangle by a short name ("window:map", "window:panel0", ...).
  std::function<void(const std::string&)> noteWindow;
  // The plugins and the ids of those the user stopped: which windows can open.
  const std::vector<core::LoadedPlugin>& plugins;
  const std::vector<std::string>& stoppedIds;
};

// Width of the root window's side (menu) column; new plugin windows keep clear of it.
inline constexpr int kSideColumnWidth = 260;

// First-use position and size of plugin window `id` (cascaded after the windows opened before
// it); call before its Begin, every frame or once.
void placePluginWindow(PluginWindowsSection& s, const std::string& id, int wantW, int wantH);

void drawPluginWindows(PluginWindowsSection& s, PluginWindowSources& in);
// The list beside the map, drawn into the current child region.
void drawTargetList(PluginWindowsSection& s, PluginWindowSources& in);
// Deletes the picture textures (before the GL context goes away).
void releasePictureTextures(PluginWindowsSection& s);

}  // namespace selvane::gui
