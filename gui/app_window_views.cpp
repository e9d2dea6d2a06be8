// Root-window content. The full receiver panels, source control, spectrum and waterfall views
// replace these as they are built; until then the window shows the live state plainly.
#include <imgui.h>

#include "gui/app_window.h"

namespace selvane::gui {

void AppWindow::drawStreamControls() {}

void AppWindow::drawMenuColumn() {}

void AppWindow::drawCenterView() {}

void AppWindow::feedWebAudio() {}

}  // namespace selvane::gui
