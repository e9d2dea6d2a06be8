// The window's fonts: every character beyond ASCII that a text of the program uses lies in the
// glyph ranges and has a glyph once the system font is merged in; without that font the window
// still gets its fonts.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "gui/ui_fonts.h"

namespace selvane::gui {
namespace {

namespace fs = std::filesystem;

void appendUtf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else if (c < 0x10000) {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (c >> 18));
    out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

bool isHex(char c) { return std::isxdigit(static_cast<unsigned char>(c)) != 0; }

// The bytes of one string or character literal whose opening quote is at i; i ends after the
// closing quote. Escapes are decoded as the compiler does (\x takes every hex digit that follows).
std::string literalBytes(const std::string& s, size_t& i) {
  const char quote = s[i++];
  std::string out;
  while (i < s.size() && s[i] != quote) {
    if (s[i] != '\\') {
      out += s[i++];
      continue;
    }
    const char e = s[++i];
    if (e == 'x') {
      unsigned v = 0;
      for (++i; i < s.size() && isHex(s[i]); ++i) v = v * 16 + static_cast<unsigned>(std::stoul(s.substr(i, 1), nullptr, 16));
      out += static_cast<char>(v & 0xFF);
    } else if (e == 'u' || e == 'U') {
      const size_t n = e == 'u' ? 4 : 8;
      appendUtf8(out, static_cast<char32_t>(std::stoul(s.substr(i + 1, n), nullptr, 16)));
      i += 1 + n;
    } else if (e >= '0' && e <= '7') {
      unsigned v = 0;
      for (size_t k = 0; k < 3 && i < s.size() && s[i] >= '0' && s[i] <= '7'; ++k, ++i) v = v * 8 + unsigned(s[i] - '0');
      out += static_cast<char>(v & 0xFF);
    } else {
      out += e;  // \n, \", \\ and the like: ASCII either way
      ++i;
    }
  }
  ++i;
  return out;
}

// Code points beyond ASCII in the string and character literals of one C++ source text, with one
// place each was found; comments are skipped. Bytes that are not UTF-8 count as U+FFFD.
void collectNonAscii(const std::string& s, const std::string& file, std::map<char32_t, std::string>& found) {
  auto note = [&](const std::string& bytes) {
    for (size_t k = 0; k < bytes.size();) {
      const auto b = static_cast<unsigned char>(bytes[k]);
      if (b < 0x80) {
        ++k;
        continue;
      }
      const size_t n = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      char32_t c = n == 1 ? 0xFFFD : b & (0x3F >> (n - 1));
      for (size_t j = 1; j < n; ++j) {
        const auto t = k + j < bytes.size() ? static_cast<unsigned char>(bytes[k + j]) : 0;
        if ((t & 0xC0) != 0x80) c = 0xFFFD;
        if (c != 0xFFFD) c = (c << 6) | (t & 0x3F);
      }
      found.emplace(c, file + ": \"" + bytes + "\"");
      k += n;
    }
  };
  for (size_t i = 0; i < s.size();) {
    if (s.compare(i, 2, "//") == 0) {
      i = s.find('\n', i);
    } else if (s.compare(i, 2, "/*") == 0) {
      i = s.find("*/", i);
      if (i != std::string::npos) i += 2;
    } else if (s[i] == '"' && i > 0 && s[i - 1] == 'R') {
      const size_t open = s.find('(', i);
      std::string close(1, ')');
      close.append(s, i + 1, open - i - 1).push_back('"');
      const size_t end = s.find(close, open);
      note(s.substr(open + 1, end - open - 1));
      i = end + close.size();
    } else if (s[i] == '"' || (s[i] == '\'' && !(i > 0 && std::isdigit(static_cast<unsigned char>(s[i - 1]))))) {
      note(literalBytes(s, i));
    } else {
      ++i;
    }
    if (i == std::string::npos) break;
  }
}

// Every character beyond ASCII in the literals of the program's C++ sources (the browser page's
// own files are not drawn by the window).
std::map<char32_t, std::string> nonAsciiInProgramTexts() {
  std::map<char32_t, std::string> found;
  for (const char* folder : {"app", "audio", "core", "dsp", "gui", "net", "platform", "source"}) {
    for (const auto& entry : fs::recursive_directory_iterator(fs::path(SELVANE_SOURCE_DIR) / folder)) {
      const std::string ext = entry.path().extension().string();
      if (!entry.is_regular_file() || (ext != ".cpp" && ext != ".h")) continue;
      std::ifstream in(entry.path(), std::ios::binary);
      const std::string text{std::istreambuf_iterator<char>(in), {}};
      collectNonAscii(text, entry.path().lexically_relative(SELVANE_SOURCE_DIR).string(), found);
    }
  }
  return found;
}

std::string hex(char32_t c) {
  char buf[16];
  std::snprintf(buf, sizeof buf, "U+%04X", static_cast<unsigned>(c));
  return buf;
}

TEST(UiFonts, LiteralScannerDecodesEscapesAndSkipsComments) {
  std::map<char32_t, std::string> found;
  collectNonAscii("// \xC2\xB5s in a comment\n"
                  "/* \xC3\x97 */ f(\"a \\xE2\\x80\\x94 b\", \"\\u2212\", R\"x(\xE2\x86\x92)x\", 1'000, '\\xC2');\n",
                  "t", found);
  std::vector<char32_t> points;
  for (const auto& [c, where] : found) points.push_back(c);
  EXPECT_EQ(points, (std::vector<char32_t>{0x2014, 0x2192, 0x2212, 0xFFFD}));
}

TEST(UiFonts, GlyphRangesCoverEveryCharacterTheProgramWrites) {
  const std::map<char32_t, std::string> found = nonAsciiInProgramTexts();
  // The scan sees the dash of the status texts and the replacement character of repaired text.
  EXPECT_TRUE(found.count(0x2014));
  EXPECT_TRUE(found.count(0xFFFD));
  for (const auto& [c, where] : found)
    EXPECT_TRUE(glyphRangesCover(uiGlyphRanges(), c)) << hex(c) << " is used in " << where;
}

TEST(UiFonts, RangesAreOrderedPairs) {
  const ImWchar* r = uiGlyphRanges();
  unsigned previousEnd = 0;
  for (; r[0] != 0; r += 2) {
    EXPECT_LE(r[0], r[1]);
    EXPECT_GT(r[0], previousEnd);
    previousEnd = r[1];
  }
  EXPECT_TRUE(glyphRangesCover(uiGlyphRanges(), 'A'));
  EXPECT_TRUE(glyphRangesCover(uiGlyphRanges(), 0x2026));  // ellipsis
  EXPECT_FALSE(glyphRangesCover(uiGlyphRanges(), 0x4E2D));
  EXPECT_FALSE(glyphRangesCover(uiGlyphRanges(), 0x1F600));
}

TEST(UiFonts, SystemFontGivesEveryUsedCharacterAGlyph) {
  if (!fs::exists(kUiFontFile)) GTEST_SKIP() << kUiFontFile << " is not installed";
  ImFontAtlas atlas;
  const UiFonts fonts = loadUiFonts(atlas, kUiFontFile);
  EXPECT_EQ(fonts.problem, "");
  ASSERT_NE(fonts.text, nullptr);
  ASSERT_NE(fonts.digits, nullptr);
  EXPECT_TRUE(atlas.IsBuilt());
  EXPECT_NEAR(fonts.digits->FontSize, fonts.text->FontSize * 2.2f, 0.01f);
  for (const auto& [c, where] : nonAsciiInProgramTexts())
    EXPECT_NE(fonts.text->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << hex(c) << " (" << where << ")";
  for (char32_t c : {U'A', U'0', U'\u00B0', U'\u00D7', U'\u2026', U'\u2212', U'\u2192'})
    EXPECT_NE(fonts.text->FindGlyphNoFallback(static_cast<ImWchar>(c)), nullptr) << hex(c);
  EXPECT_NE(fonts.digits->FindGlyphNoFallback('7'), nullptr);
}

TEST(UiFonts, WithoutAUsableFontTheBuiltInFontsRemain) {
  const fs::path folder = fs::temp_directory_path() / ("ui_fonts_test_" + std::to_string(::getpid()));
  fs::create_directories(folder);
  const std::string notAFont = (folder / "notes.ttf").string();
  std::ofstream(notAFont) << "this is a text file, not a font\n";
  const std::string truncated = (folder / "cut.ttf").string();
  std::ofstream(truncated, std::ios::binary).write("\x00\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x00", 12);
  for (const std::string& file : {(folder / "missing.ttf").string(), notAFont, truncated}) {
    SCOPED_TRACE(file);
    ImFontAtlas atlas;
    const UiFonts fonts = loadUiFonts(atlas, file);
    EXPECT_NE(fonts.problem.find(file), std::string::npos) << fonts.problem;
    ASSERT_NE(fonts.text, nullptr);
    ASSERT_NE(fonts.digits, nullptr);
    EXPECT_TRUE(atlas.IsBuilt());
    EXPECT_EQ(atlas.Fonts.Size, 2);
    EXPECT_NE(fonts.text->FindGlyphNoFallback('A'), nullptr);
    EXPECT_EQ(fonts.text->FindGlyphNoFallback(0x2014), nullptr);
  }
  fs::remove_all(folder);
}

}  // namespace
}  // namespace selvane::gui
