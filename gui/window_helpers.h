#pragma once
// Small helpers shared by the window and its panels.
#include <string>
#include <vector>

namespace selvane::gui {

// Folder for new recordings: $USERPROFILE or $HOME (first one set and not empty) followed by
// "/Documents/SDR-recordings"; the relative "SDR-recordings" when neither is usable.
std::string defaultRecordingsDir();

// "a", "a and b", "a, b and c"; empty for an empty list.
std::string mutedByList(const std::vector<std::string>& names);

// Installed with glfwSetErrorCallback: one line on standard error per GLFW error.
void glfwErrorCallback(int code, const char* description);

}  // namespace selvane::gui
