// The window's hooks into the online services: usage reporting at start and in every snapshot,
// the update banner, the "Updates" and "Usage reporting" sections and the panel names the usage
// report collects.
#include <GLFW/glfw3.h>

#include "gui/app_window.h"
#include "gui/online_sections.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

void AppWindow::startUsageReporting(const app::Config& cfg) {
  core::UsageFields fields;
  fields.telemetryEnabled = cfg.telemetryEnabled;
  fields.telemetryInstallId = cfg.telemetryInstallId;
  fields.telemetryLaunches = cfg.telemetryLaunches;
  fields.telemetryCrashes = cfg.telemetryCrashes;
  fields.telemetryCleanExit = cfg.telemetryCleanExit;
  fields.telemetryPending = cfg.telemetryPending;
  // The window clock reads 0 until the window system starts in run().
  online_.startUsageReporting(fields, cfg.updateCheckEnabled, glfwGetTime());
}

void AppWindow::fillUsageRecord(app::Config& cfg) const {
  core::UsageSession session;
  session.modeName = uiModeLabel(radio_.uiMode);
  session.soapyArgs = source_.soapyArgs;
  // The loaded plugins in the host's order; the report keeps the first 20.
  for (const core::LoadedPlugin& plugin : plugins_.host().plugins()) {
    if (session.plugins.size() >= core::kUsageMaxPlugins) break;
    if (plugin.loaded) session.plugins.push_back(plugin.name + " " + plugin.version);
  }
  core::UsageFields fields;
  online_.fillUsageRecord(fields, cfg.updateCheckEnabled, session, glfwGetTime());
  cfg.telemetryEnabled = fields.telemetryEnabled;
  cfg.telemetryInstallId = fields.telemetryInstallId;
  cfg.telemetryLaunches = fields.telemetryLaunches;
  cfg.telemetryCrashes = fields.telemetryCrashes;
  cfg.telemetryPending = fields.telemetryPending;
}

void AppWindow::drawUpdateBanner() { selvane::gui::drawUpdateBanner(online_); }
void AppWindow::notePanelUsed(const char* panel) { online_.notePanelUsed(panel); }
void AppWindow::drawUpdatesPanel() { drawUpdatesSection(online_); }
void AppWindow::drawUsagePanel() { drawUsageSection(online_, testRun_.layoutProbe); }

}  // namespace selvane::gui
