/*
 * Builds small strings for the window: the recordings folder from the user's home variables and a
 * readable list of names, plus the GLFW error printer.
 */
#include "gui/window_helpers.h"

#include <cmath>
#include <cstdio>

#include "platform/folders.h"

namespace selvane::gui {

std::string defaultRecordingsDir() {
  std::string home = platform::envValue("USERPROFILE");
  if (home.empty()) home = platform::envValue("HOME");
  if (home.empty()) return "SDR-recordings";
  return home + "/Documents/SDR-recordings";
}

std::string mutedByList(const std::vector<std::string>& names) {
  std::string out;
  for (size_t i = 0; i < names.size(); ++i) {
    // Before the last name the separator is " and ", otherwise ", ": three names give "a, b and
    // c".
    if (i > 0) out += (i + 1 == names.size()) ? " and " : ", ";
    out += names[i];
  }
  return out;
}

void glfwErrorCallback(int code, const char* description) {
  std::fprintf(stderr, "selvane: GLFW error %d: %s\n", code,
               description ? description : "(no description)");
}

}  // namespace selvane::gui
