// Program entry: the crash filter first, then the command line decides between the version, the
// update check, one self-test and the desktop window.
#include "app/program.h"
#include "core/update_check_command.h"
#include "gui/app_window.h"
#include "platform/crash_filter.h"
#include "platform/software_gl.h"
#include "platform/stop_request.h"
#include "platform/tcp_socket.h"
#include "source/soapy_runtime.h"

int main(int argc, char** argv) {
  selvane::platform::installCrashFilter();
  // A peer that hangs up (an HTTPS server, a browser, a CAT client) must never end the program:
  // with SIGPIPE ignored every write to it fails with EPIPE and is reported where it happened.
  selvane::platform::ignoreBrokenPipe();

  selvane::app::ProgramActions actions = selvane::app::defaultProgramActions();
  actions.updateCheck = [](bool download) { return selvane::core::runUpdateCheckCommand(download, stdout); };
  actions.runWindow = [](const selvane::app::WindowRun& run) {
    // Loading the SoapySDR runtime extends SOAPY_SDR_PLUGIN_PATH, which is only safe while this
    // is the process's only thread; the window's device jobs find it loaded.
    selvane::source::soapyRuntimeAvailable();
    // Ctrl+C, kill and a logout end the window run like closing it (the self-tests keep the
    // default handling).
    selvane::platform::installStopRequestHandlers();
    selvane::platform::preferSingleThreadedSoftwareGl();
    selvane::gui::AppWindow window(run.configPath, run.reportConfig);
    return window.run(run.frames);
  };
  return selvane::app::runProgram(argc, argv, actions);
}
