#pragma once
// The transport bar's ten-digit frequency editor: typing state and the digit font.
struct ImFont;

namespace selvane::gui {

struct FreqEditorSection {
  bool editing = false;
  bool focusPending = false;  // focus the field once the opening click is released
  bool wasActive = false;
  char text[32] = {};
  ImFont* digitFont = nullptr;
};

}  // namespace selvane::gui
