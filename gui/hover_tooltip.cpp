/*
 * Draws a wrapped tooltip for the last ImGui item, and only while that item is hovered.
 */
#include "gui/hover_tooltip.h"

#include <imgui.h>

namespace selvane::gui {

void tooltipOnHover(const char* text) {
  if (!ImGui::IsItemHovered()) return;
  ImGui::BeginTooltip();
  ImGui::PushTextWrapPos(ImGui::GetFontSize() * 35.0f);
  ImGui::TextUnformatted(text);
  ImGui::PopTextWrapPos();
  ImGui::EndTooltip();
}

}  // namespace selvane::gui
