#pragma once
// Help shown over the last drawn item while the mouse rests on it.

namespace selvane::gui {

// The tooltip wraps at a readable width (about 35 characters of the current font), so long help
// never runs past the main window's edge; the text is drawn as text, never used as a format.
void tooltipOnHover(const char* text);

}  // namespace selvane::gui
