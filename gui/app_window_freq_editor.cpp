// The ten-digit frequency editor of the transport bar: scroll a digit to tune, click to type.
#include <imgui.h>

#include <cmath>
#include <cstdio>

#include "gui/app_window.h"
#include "gui/tuning_math.h"

namespace selvane::gui {
namespace {

constexpr double kLargestFrequencyHz = 9999999999.0;

}  // namespace

void AppWindow::drawFrequencyEditor() {
  if (freqEdit_.digitFont) ImGui::PushFont(freqEdit_.digitFont);
  source::IqSource* src = receiver_.activeSource();
  if (!freqEdit_.editing) {
    double f = src->centerFrequencyHz();
    if (!(f > 0)) f = 0;
    if (f > kLargestFrequencyHz) f = kLargestFrequencyHz;
    char digits[16];
    std::snprintf(digits, sizeof digits, "%010llu", static_cast<unsigned long long>(std::llround(f)));
    int firstNonZero = 0;
    while (firstNonZero < 10 && digits[firstNonZero] == '0') ++firstNonZero;

    ImVec4 dim = ImGui::GetStyleColorVec4(ImGuiCol_Text);
    dim.w *= 0.25f;
    const float wheel = ImGui::GetIO().MouseWheel;
    bool anyHovered = false;
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(0.0f, ImGui::GetStyle().ItemSpacing.y));
    for (int i = 0; i < 10; ++i) {
      if (i > 0) ImGui::SameLine(0.0f, 0.0f);
      const char digit[2] = {digits[i], '\0'};
      if (i < firstNonZero)
        ImGui::TextColored(dim, "%s", digit);
      else
        ImGui::TextUnformatted(digit);
      if (testRun_.layoutProbe.enabled()) {
        char name[16];
        std::snprintf(name, sizeof name, "digit%d", i);
        testRun_.layoutProbe.noteLastItem(name);
      }
      if (ImGui::IsItemHovered()) {
        anyHovered = true;
        if (wheel != 0.0f) retune(digitScrollTarget(f, i, wheel));
        if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
          std::snprintf(freqEdit_.text, sizeof freqEdit_.text, "%.6f", f / 1e6);
          freqEdit_.editing = true;
          freqEdit_.focusPending = true;
          freqEdit_.wasActive = false;
        }
      }
      if (i == 0 || i == 3 || i == 6) {
        ImGui::SameLine(0.0f, 0.0f);
        ImGui::TextUnformatted(".");
      }
    }
    ImGui::PopStyleVar();
    if (anyHovered) ImGui::SetTooltip("%s", "Scroll a digit to tune  |  click to type");
  } else {
    ImGui::SetNextItemWidth(300.0f);
    // Focus waits for the button of the opening click to come up: a press held over the new
    // field would turn the select-all into a drag selection, and typing would no longer replace.
    if (freqEdit_.focusPending && !ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      ImGui::SetKeyboardFocusHere();
      freqEdit_.focusPending = false;
    }
    const bool entered = ImGui::InputText(
        "##freq_edit", freqEdit_.text, sizeof freqEdit_.text,
        ImGuiInputTextFlags_EnterReturnsTrue | ImGuiInputTextFlags_AutoSelectAll | ImGuiInputTextFlags_CharsNoBlank);
    testRun_.layoutProbe.noteLastItem("freq_edit");
    const bool active = ImGui::IsItemActive();
    if (active) {
      freqEdit_.wasActive = true;
      testRun_.layoutProbe.noteLastItem("freq_edit_active");  // tests type only once the field has focus
    }
    if (entered) {
      double hz = 0;
      if (parseFrequencyEntry(freqEdit_.text, hz)) {
        // The entered value becomes the tuned frequency; the VFO offset stays.
        retune(hz - receiver_.vfoOffsetHz());
        source_.status.clear();
      } else {
        source_.status = frequencyEntryError(freqEdit_.text);
      }
      freqEdit_.editing = false;
    } else if (ImGui::IsKeyPressed(ImGui::GetKeyIndex(ImGuiKey_Escape)) || (freqEdit_.wasActive && !active)) {
      freqEdit_.editing = false;
    }
  }
  if (freqEdit_.digitFont) ImGui::PopFont();
}

}  // namespace selvane::gui
