#pragma once
// Where the caches put pixels for drawing. The window implements it with OpenGL on the GUI
// thread; tests count the calls.
#include <cstdint>

namespace selvane::core {

class TextureSink {
 public:
  // A new texture of w x h tightly packed RGB bytes (top row first), filtered linearly and
  // clamped at its edges; 0 when none could be made.
  virtual uint32_t createRgbTexture(uint32_t width, uint32_t height, const uint8_t* rgb) = 0;
  virtual void deleteTexture(uint32_t texture) = 0;

 protected:
  ~TextureSink() = default;
};

}  // namespace selvane::core
