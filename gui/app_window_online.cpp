// The window's hooks into the online services: the update banner, the "Updates" and "Usage
// reporting" sections, the panel names the usage report collects and the session it describes.
#include "gui/app_window.h"
#include "gui/online_sections.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

void AppWindow::drawUpdateBanner() { selvane::gui::drawUpdateBanner(online_); }
void AppWindow::notePanelUsed(const char* panel) { online_.notePanelUsed(panel); }
void AppWindow::drawUpdatesPanel() { drawUpdatesSection(online_); }
void AppWindow::drawUsagePanel() { drawUsageSection(online_); }

core::UsageSession AppWindow::usageSession() const {
  core::UsageSession session;
  session.modeName = uiModeLabel(uiMode_);
  session.soapyArgs = soapyArgs_;
  // No plugin is loaded while the plugin host is not built in; its loaded plugins go here.
  return session;
}

}  // namespace selvane::gui
