#pragma once
// The window's panels of the online services: the update banner at the top of the menu
// column, and the "Updates" and "Usage reporting" sections at its end.
#include "core/online_services.h"
#include "gui/layout_probe.h"

namespace selvane::gui {

void drawUpdateBanner(core::OnlineServices& online);
void drawUpdatesSection(core::OnlineServices& online);
void drawUsageSection(core::OnlineServices& online, LayoutProbe& probe);

}  // namespace selvane::gui
