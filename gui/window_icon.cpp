#include "gui/window_icon.h"

#include <GLFW/glfw3.h>

#include <cmath>
#include <cstdint>
#include <vector>

namespace selvane::gui {
namespace {

// A dark rounded tile with a bright spectrum peak: drawn at start so no image files are needed.
std::vector<unsigned char> drawIcon(int size) {
  std::vector<unsigned char> px(static_cast<size_t>(size) * size * 4);
  const double radius = size * 0.2;
  for (int y = 0; y < size; ++y) {
    for (int x = 0; x < size; ++x) {
      unsigned char* p = &px[(static_cast<size_t>(y) * size + x) * 4];
      // Rounded corners.
      double cx = std::fmin(std::fmax(x + 0.5, radius), size - radius);
      double cy = std::fmin(std::fmax(y + 0.5, radius), size - radius);
      double corner = std::hypot(x + 0.5 - cx, y + 0.5 - cy);
      double alpha = std::fmin(1.0, std::fmax(0.0, radius - corner + 0.5));
      // Peak curve: a narrow resonance over a low noise floor.
      double u = (x + 0.5) / size - 0.5;
      double curve = 0.22 + 0.58 / (1.0 + (u * u) / 0.004);
      double v = 1.0 - (y + 0.5) / size;
      bool under = v < curve;
      double edge = std::fabs(v - curve) * size;
      if (edge < 1.2) {
        p[0] = 255, p[1] = 214, p[2] = 80;
      } else if (under) {
        p[0] = 40, p[1] = 90, p[2] = 150;
      } else {
        p[0] = 18, p[1] = 20, p[2] = 28;
      }
      p[3] = static_cast<unsigned char>(alpha * 255.0 + 0.5);
    }
  }
  return px;
}

}  // namespace

void setWindowIcons(GLFWwindow* window) {
  static const int sizes[3] = {16, 32, 48};
  std::vector<unsigned char> pixels[3];
  GLFWimage images[3];
  for (int i = 0; i < 3; ++i) {
    pixels[i] = drawIcon(sizes[i]);
    images[i].width = sizes[i];
    images[i].height = sizes[i];
    images[i].pixels = pixels[i].data();
  }
  glfwSetWindowIcon(window, 3, images);
}

}  // namespace selvane::gui
