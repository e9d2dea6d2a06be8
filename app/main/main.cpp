// Program entry: reads the command line and runs the desktop window.
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "app/product.h"
#include "gui/app_window.h"
#include "platform/folders.h"

namespace {

struct WindowOptions {
  int frames = -1;  // -1: interactive run
};

// Parses "--frames N" and "--version". Returns -1 to go on, otherwise the exit code.
int parseCommandLine(int argc, char** argv, WindowOptions& options) {
  for (int i = 1; i < argc; ++i) {
    const char* arg = argv[i];
    if (std::strcmp(arg, "--frames") == 0) {
      if (i + 1 >= argc) {
        std::fprintf(stderr, "selvane: --frames requires an integer argument\n");
        return 1;
      }
      const char* text = argv[++i];
      char* end = nullptr;
      errno = 0;
      long value = std::strtol(text, &end, 10);
      if (end == text || *end != '\0' || errno == ERANGE || value < 0 || value > 1000000) {
        std::fprintf(stderr, "selvane: invalid --frames value '%s'\n", text);
        return 1;
      }
      options.frames = static_cast<int>(value);
    } else if (std::strcmp(arg, "--version") == 0) {
      std::printf("%s %s\n", selvane::app::productName(), selvane::app::productVersion());
      return 0;
    } else {
      std::fprintf(stderr,
                   "selvane: unknown argument '%s' (usage: selvane [--frames N] [--selftest] "
                   "[--version])\n",
                   arg);
      return 1;
    }
  }
  return -1;
}

}  // namespace

int main(int argc, char** argv) {
  WindowOptions options;
  int exitCode = parseCommandLine(argc, argv, options);
  if (exitCode >= 0) return exitCode;

  std::string configPath;
  bool reportConfig = false;
  if (options.frames >= 0) {
    // A test run touches a configuration file only when one is named.
    configPath = selvane::platform::envValue("SELVANE_CONFIG_TEST");
    reportConfig = !configPath.empty();
  }
  selvane::gui::AppWindow window(configPath, reportConfig);
  return window.run(options.frames);
}
