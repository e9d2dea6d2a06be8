// Per-frame work that belongs to the plugin subsystem, the remote control, source control and
// the scanner. Each does nothing until that part is built in: no output, no fake results.
#include "gui/app_window.h"

#include <cstdio>

#include "gui/plugin_status_lines.h"

namespace selvane::gui {

void AppWindow::pumpDecoderLog() {}
void AppWindow::publishImages() {}
void AppWindow::pumpTileRequests() {}
void AppWindow::updatePluginMute() {}
void AppWindow::drawPluginWindows() {}
void AppWindow::drawMutePopup() {}
void AppWindow::dumpStatus() {
  printPluginHostStatus(stdout, plugins_.folder(), plugins_.host().plugins(), ManifestCounts{},
                        std::string());
  std::fflush(stdout);
}

// Sections of the menu column and hooks of the transport bar owned by the plugins and the online
// services.
void AppWindow::drawPluginsPanel() {}
void AppWindow::stopMutingPlugins() {}

}  // namespace selvane::gui
