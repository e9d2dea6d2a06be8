/*
 * Keeps a width×height ring of RGBA colour rows in memory and mirrors it into one GL texture.
 * pushLine writes each new row one place above the previous one and counts the dirty rows. render
 * uploads only those rows, or everything, then draws the texture in two pieces so the newest row
 * appears on top. The texture is created at the first render, so rows can be pushed before a GL
 * context exists.
 */
#include "gui/waterfall.h"

#include <GL/gl.h>
#include <imgui.h>

#include <algorithm>
#include <cstdint>

#include "gui/spectrum_math.h"

namespace selvane::gui {

// Negative sizes become 0, which leaves pixels_ empty and makes pushLine and render do nothing.
Waterfall::Waterfall(int width, int height)
    : width_(std::max(0, width)), height_(std::max(0, height)),
      pixels_(static_cast<size_t>(width_) * static_cast<size_t>(height_), waterfallColor(0.0f)) {}

Waterfall::~Waterfall() {
  if (texture_) {
    GLuint t = texture_;
    glDeleteTextures(1, &t);
  }
}

void Waterfall::pushLine(const float* values, int count, float dbMin, float dbMax) {
  if (width_ <= 0 || height_ <= 0) return;
  // Moves one row back with wrap: with height 4, row 0 becomes 3. Adding height_ first keeps the
  // operand of % non-negative.
  ringRow_ = (ringRow_ + height_ - 1) % height_;
  uint32_t* row = pixels_.data() + static_cast<size_t>(ringRow_) * static_cast<size_t>(width_);
  if (values && count > 0 && dbMin < dbMax) {
    const float range = dbMax - dbMin;
    for (int i = 0; i < width_; ++i) {
      // Each column samples the bin under its centre: 1024 bins on 512 columns give column i bin
      // 2i+1. The min below guards rounding at the last column.
      int bin = static_cast<int>((static_cast<double>(i) + 0.5) * count / width_);
      bin = std::min(bin, count - 1);
      row[i] = waterfallColor((values[bin] - dbMin) / range);
    }
  } else {
    std::fill(row, row + width_, waterfallColor(0.0f));
  }
  // The count is capped at the height, so more pushes than rows between renders lead to one full
  // upload.
  dirty_ = std::min(dirty_ + 1, height_);
}

void Waterfall::render(float w, float h, float u0, float u1) {
  if (pixels_.empty() || w <= 0 || h <= 0) return;
  if (!texture_) {
    GLuint t = 0;
    glGenTextures(1, &t);
    texture_ = t;
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_NEAREST);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_REPEAT);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_REPEAT);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA, width_, height_, 0, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    // The first upload already carries every row, so nothing is left dirty.
    dirty_ = 0;
  } else if (dirty_ > 0) {
    glBindTexture(GL_TEXTURE_2D, texture_);
    glPixelStorei(GL_UNPACK_ALIGNMENT, 4);
    if (dirty_ >= height_) {
      glTexSubImage2D(GL_TEXTURE_2D, 0, 0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, pixels_.data());
    } else {
      for (int k = 0; k < dirty_; ++k) {
        // The dirty rows are the newest ones, from ringRow_ onward in index with wrap.
        const int r = (ringRow_ + k) % height_;
        glTexSubImage2D(GL_TEXTURE_2D, 0, 0, r, width_, 1, GL_RGBA, GL_UNSIGNED_BYTE,
                        pixels_.data() + static_cast<size_t>(r) * static_cast<size_t>(width_));
      }
    }
    dirty_ = 0;
  }
  const ImVec2 pos = ImGui::GetCursorScreenPos();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  ImTextureID id = reinterpret_cast<ImTextureID>(static_cast<intptr_t>(texture_));
  // When the visible u range lies wholly outside 0..1 no image is drawn, but the Dummy below still
  // takes the space.
  if (std::min(1.0f, u1) > std::max(0.0f, u0)) {
    const float m = static_cast<float>(ringRow_) / static_cast<float>(height_);
    if (ringRow_ == 0) {
      dl->AddImage(id, pos, ImVec2(pos.x + w, pos.y + h), ImVec2(u0, 0.0f), ImVec2(u1, 1.0f));
    } else {
      // Texture rows ringRow_..height-1, newest first, fill the top part and rows 0..ringRow_-1
      // the rest. With height 100 and ringRow_ 30, m is 0.3: the top 70% shows v 0.3..1 and the
      // bottom 30% shows v 0..0.3.
      const float split = pos.y + (1.0f - m) * h;
      dl->AddImage(id, pos, ImVec2(pos.x + w, split), ImVec2(u0, m), ImVec2(u1, 1.0f));
      dl->AddImage(id, ImVec2(pos.x, split), ImVec2(pos.x + w, pos.y + h), ImVec2(u0, 0.0f), ImVec2(u1, m));
    }
  }
  ImGui::Dummy(ImVec2(w, h));
}

}  // namespace selvane::gui
