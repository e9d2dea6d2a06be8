#include "gui/ui_fonts.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace selvane::gui {
namespace {

const ImWchar kUiGlyphRanges[] = {
    0x0020, 0x00FF,  // Basic Latin and Latin-1 (degree sign, multiplication sign, micro, middle dot)
    0x0100, 0x017F,  // Latin Extended-A (station and plugin names)
    0x2000, 0x206F,  // General Punctuation (dashes, quotation marks, bullet, ellipsis)
    0x2190, 0x21FF,  // Arrows
    0x2200, 0x22FF,  // Mathematical Operators (minus sign)
    0x25A0, 0x25FF,  // Geometric Shapes (triangles, circles)
    0xFFFD, 0xFFFD,  // the replacement character of repaired outside text
    0,
};

constexpr float kTextPixels = 13.0f;  // the built-in font's size
constexpr float kDigitScale = 2.2f;

// stb_truetype asserts on data it does not recognise, so only a TrueType or OpenType file (or a
// collection) is handed to the atlas.
bool looksLikeFont(const std::vector<char>& data) {
  if (data.size() < 12) return false;
  static const char* const tags[] = {"\x00\x01\x00\x00", "true", "OTTO", "typ1", "ttcf"};
  for (const char* tag : tags)
    if (std::memcmp(data.data(), tag, 4) == 0) return true;
  return false;
}

void addBuiltInFonts(ImFontAtlas& atlas, UiFonts& fonts, const std::vector<char>* extra) {
  fonts.text = atlas.AddFontDefault();
  if (extra) {
    ImFontConfig merge;
    merge.MergeMode = true;
    // The atlas is sampled without filtering, so glyphs are rasterised at their drawn size.
    merge.OversampleH = 1;
    merge.OversampleV = 1;
    merge.PixelSnapH = true;
    // The atlas owns (and frees) the copy it is given.
    void* copy = ImGui::MemAlloc(extra->size());
    std::memcpy(copy, extra->data(), extra->size());
    atlas.AddFontFromMemoryTTF(copy, static_cast<int>(extra->size()), kTextPixels, &merge, kUiGlyphRanges);
  }
  ImFontConfig big;
  big.SizePixels = kTextPixels * kDigitScale;
  fonts.digits = atlas.AddFontDefault(&big);
}

}  // namespace

const ImWchar* uiGlyphRanges() { return kUiGlyphRanges; }

bool glyphRangesCover(const ImWchar* ranges, unsigned codePoint) {
  for (; ranges[0] != 0; ranges += 2)
    if (codePoint >= ranges[0] && codePoint <= ranges[1]) return true;
  return false;
}

UiFonts loadUiFonts(ImFontAtlas& atlas, const std::string& fontFile) {
  UiFonts fonts;
  std::vector<char> data;
  if (std::ifstream in{fontFile, std::ios::binary}) data.assign(std::istreambuf_iterator<char>(in), {});
  if (data.empty()) {
    fonts.problem = "cannot read " + fontFile;
  } else if (!looksLikeFont(data)) {
    fonts.problem = fontFile + " is not a TrueType or OpenType font";
  } else {
    addBuiltInFonts(atlas, fonts, &data);
    if (atlas.Build()) return fonts;
    fonts.problem = "cannot use the font in " + fontFile;
    atlas.Clear();
  }
  addBuiltInFonts(atlas, fonts, nullptr);
  atlas.Build();
  return fonts;
}

}  // namespace selvane::gui
