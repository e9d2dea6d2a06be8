// Program entry: reads the command line and runs the desktop window.
#include <cstdio>
#include <string>
#include <vector>

#include "app/command_line.h"
#include "app/product.h"
#include "gui/app_window.h"
#include "platform/crash_filter.h"
#include "platform/folders.h"

namespace {

// Configuration path and report flag of a window run: an interactive run uses the user's
// config.json; a test run (--frames) uses only the file SELVANE_CONFIG_TEST names, if any.
void chooseConfig(int frames, std::string& path, bool& report) {
  path.clear();
  report = false;
  if (frames >= 0) {
    path = selvane::platform::envValue("SELVANE_CONFIG_TEST");
    report = !path.empty();
  }
}

}  // namespace

int main(int argc, char** argv) {
  using selvane::app::CommandLine;
  selvane::platform::installCrashFilter();
  std::vector<std::string> args(argv + (argc > 0 ? 1 : 0), argv + (argc > 0 ? argc : 0));
  CommandLine cl = selvane::app::parseCommandLine(args);
  switch (cl.action) {
    case CommandLine::Action::Error:
      std::fputs(cl.error.c_str(), stderr);
      return 1;
    case CommandLine::Action::Version:
      std::printf("%s %s\n", selvane::app::productName(), selvane::app::productVersion());
      return 0;
    case CommandLine::Action::UpdateCheck:
      std::fprintf(stderr, "selvane: the update check is not part of this build\n");
      return 1;
    case CommandLine::Action::RunWindow:
      break;
  }
  if (cl.selfTest || cl.soapyCheck || cl.recordCheck || cl.toneCheck || cl.rdsMhz > 0.0) {
    std::fprintf(stderr, "selvane: the self-tests are not part of this build\n");
    return 1;
  }

  std::string configPath;
  bool reportConfig = false;
  chooseConfig(cl.frames, configPath, reportConfig);
  selvane::gui::AppWindow window(configPath, reportConfig);
  return window.run(cl.frames);
}
