#pragma once
// Scrolling waterfall: a ring of coloured rows kept in one OpenGL texture, newest row on top.
#include <cstdint>
#include <vector>

namespace selvane::gui {

class Waterfall {
 public:
  Waterfall(int width, int height);
  ~Waterfall();
  Waterfall(const Waterfall&) = delete;
  Waterfall& operator=(const Waterfall&) = delete;

  // Adds one row at the top from dB values; a missing row or an empty dB range paints colour 0.
  void pushLine(const float* values, int count, float dbMin, float dbMax);
  // Uploads what changed and draws the ring (needs a current GL context and an ImGui frame).
  void render(float width, float height, float u0, float u1);

  int width() const { return width_; }
  int height() const { return height_; }
  int ringRow() const { return ringRow_; }
  int dirtyRows() const { return dirty_; }
  const uint32_t* pixels() const { return pixels_.data(); }

 private:
  int width_;
  int height_;
  std::vector<uint32_t> pixels_;
  int ringRow_ = 0;
  int dirty_ = 0;
  unsigned texture_ = 0;
};

}  // namespace selvane::gui
