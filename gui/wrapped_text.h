#pragma once
// Text that wraps at the window's edge and is drawn as text, never used as a format (plugin,
// catalogue and error texts come from outside).
#include <imgui.h>

#include <string>

namespace selvane::gui {

void wrappedText(const std::string& text);
void wrappedText(const ImVec4& colour, const std::string& text);
// Wrapped in the style's disabled-text colour (greyed hints, paths, counts).
void greyedText(const std::string& text);
// Height of the text wrapped at width pixels, as wrappedText draws it where that much width is
// left: for room that must be kept before the text is drawn.
float wrappedTextHeight(const std::string& text, float width);

}  // namespace selvane::gui
