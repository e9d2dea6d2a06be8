// Per-frame work that belongs to the plugin subsystem, the remote control, source control and
// the scanner. Each does nothing until that part is built in: no output, no fake results.
#include <imgui.h>

#include "gui/app_window.h"

namespace selvane::gui {

void AppWindow::pumpDecoderLog() {}
void AppWindow::applyRemoteCommands() {}
void AppWindow::publishStatus() {}
void AppWindow::publishImages() {}
void AppWindow::pumpTileRequests() {}
void AppWindow::updatePluginMute() {}
void AppWindow::drawPluginWindows() {}
void AppWindow::drawMutePopup() {}
void AppWindow::scannerTick() {}
void AppWindow::pollSourceJobs() {}
void AppWindow::reapSourceJobs() {}
void AppWindow::dumpStatus() {}

// Sections of the menu column and hooks of the transport bar owned by source control, the
// scanner, the plugins and the online services.
void AppWindow::drawUpdateBanner() {}
void AppWindow::drawSource() {
  // Until the Source section is built in, its status line (e.g. a frequency entry that could not
  // be read) still reaches the user.
  if (sourceStatus_.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, ImVec4(1.0f, 0.35f, 0.35f, 1.0f));
  ImGui::TextWrapped("%s", sourceStatus_.c_str());
  ImGui::PopStyleColor();
}
void AppWindow::drawScanner() {}
void AppWindow::notePanelUsed(const char*) {}
void AppWindow::drawPluginBrowser() {}
void AppWindow::drawPluginsPanel() {}
void AppWindow::drawWebAccessPanel() {}
void AppWindow::drawCatPanel() {}
void AppWindow::drawUpdatesPanel() {}
void AppWindow::drawUsagePanel() {}
void AppWindow::stopMutingPlugins() {}

}  // namespace selvane::gui
