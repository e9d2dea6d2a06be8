// Program entry: the crash filter first, then the command line decides between the version, the
// update check, one self-test and the desktop window.
#include "app/program.h"
#include "gui/app_window.h"
#include "platform/crash_filter.h"

#if __has_include("core/update_check.h")
#include "core/update_check_command.h"
#define SELVANE_HAVE_UPDATE_CHECK 1
#endif

int main(int argc, char** argv) {
  selvane::platform::installCrashFilter();

  selvane::app::ProgramActions actions = selvane::app::defaultProgramActions();
  actions.runWindow = [](const selvane::app::WindowRun& run) {
    selvane::gui::AppWindow window(run.configPath, run.reportConfig);
    return window.run(run.frames);
  };
#ifdef SELVANE_HAVE_UPDATE_CHECK
  actions.updateCheck = [](bool download) { return selvane::core::runUpdateCheckCommand(download, stdout); };
#endif
  return selvane::app::runProgram(argc, argv, actions);
}
