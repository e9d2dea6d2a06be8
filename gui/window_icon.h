#pragma once
struct GLFWwindow;

namespace selvane::gui {

// Gives the window its three built-in icons (16, 32 and 48 pixels square).
void setWindowIcons(GLFWwindow* window);

}  // namespace selvane::gui
