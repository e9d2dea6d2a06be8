/*
 * Draws outside strings as wrapped, unformatted ImGui text, optionally in a given colour, and
 * measures the height such text will take.
 */
#include "gui/wrapped_text.h"

namespace selvane::gui {

void wrappedText(const std::string& text) {
  // A wrap position of 0 wraps at the right edge of the current content region.
  ImGui::PushTextWrapPos(0.0f);
  ImGui::TextUnformatted(text.c_str(), text.c_str() + text.size());
  ImGui::PopTextWrapPos();
}

void wrappedText(const ImVec4& colour, const std::string& text) {
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  wrappedText(text);
  ImGui::PopStyleColor();
}

void greyedText(const std::string& text) { wrappedText(ImGui::GetStyleColorVec4(ImGuiCol_TextDisabled), text); }

float wrappedTextHeight(const std::string& text, float width) {
  return ImGui::CalcTextSize(text.c_str(), text.c_str() + text.size(), false, width).y;
}

}  // namespace selvane::gui
