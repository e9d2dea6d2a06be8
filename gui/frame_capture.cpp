// Test runs may save the last rendered frame as a PNG (SELVANE_SCREENSHOT), so that tests and
// people can look at what the window drew without a screen.
#include <GLFW/glfw3.h>
#include <stb_image_write.h>

#include <cstdio>
#include <vector>

#include "gui/app_window.h"

namespace selvane::gui {

void AppWindow::captureFrame(int width, int height) {
  if (width <= 0 || height <= 0) return;
  std::vector<unsigned char> rgb(static_cast<size_t>(width) * height * 3);
  glPixelStorei(GL_PACK_ALIGNMENT, 1);
  glReadBuffer(GL_BACK);
  glReadPixels(0, 0, width, height, GL_RGB, GL_UNSIGNED_BYTE, rgb.data());
  // OpenGL rows run bottom-up; PNG rows top-down.
  stbi_flip_vertically_on_write(1);
  if (!stbi_write_png(testRun_.screenshotPath.c_str(), width, height, 3, rgb.data(), width * 3))
    std::fprintf(stderr, "selvane: cannot write screenshot %s\n", testRun_.screenshotPath.c_str());
  stbi_flip_vertically_on_write(0);
}

}  // namespace selvane::gui
