#pragma once
// The window's fonts. ImGui's built-in font holds ASCII only, so the punctuation, symbols and
// letters the texts use (the dash in error and status texts, U+FFFD in repaired outside text,
// accented names) are merged into it from a system font; the frequency editor's digits get a
// larger size of the built-in font.
#include <imgui.h>

#include <string>

namespace selvane::gui {

// The font the extra glyphs come from (Debian's fonts-dejavu-core).
inline constexpr const char* kUiFontFile = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// Every code point the window's texts may use beyond ASCII: zero-terminated pairs of inclusive
// ranges, in ImGui's form. The one list of glyph ranges; add a range here before using a
// character outside it.
const ImWchar* uiGlyphRanges();
bool glyphRangesCover(const ImWchar* ranges, unsigned codePoint);

struct UiFonts {
  ImFont* text = nullptr;    // the default font
  ImFont* digits = nullptr;  // the frequency editor's larger size
  std::string problem;       // why the extra glyphs are missing; empty when they were merged
};

// Adds the fonts to an empty atlas and builds it. When the font file cannot be read or is not a
// usable font the atlas holds the built-in font alone and problem says why; the window still runs.
UiFonts loadUiFonts(ImFontAtlas& atlas, const std::string& fontFile);

}  // namespace selvane::gui
