#pragma once
// Test runs only: writes the screen rectangles of named controls to a file (SELVANE_LAYOUT_TEST),
// so that black-box tests can point the mouse at them without hard-coding the layout.
#include <array>
#include <map>
#include <string>

namespace selvane::gui {

class LayoutProbe {
 public:
  // An empty path switches the probe off.
  void open(std::string path) { path_ = std::move(path); }
  bool enabled() const { return !path_.empty(); }
  // Records the last submitted ImGui item under name.
  void noteLastItem(const char* name);
  void note(const char* name, float x0, float y0, float x1, float y1);
  // Rewrites the file ("name x0 y0 x1 y1" lines, and "frame N 0 0 0") after every frame.
  void endFrame();

 private:
  std::string path_;
  std::map<std::string, std::array<int, 4>> current_;
  std::map<std::string, std::array<int, 4>> written_;
  unsigned long frames_ = 0;
};

}  // namespace selvane::gui
