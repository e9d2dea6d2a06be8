/*
 * Dispatches one program run from the parsed command line. runProgram answers parse errors and
 * --version itself, then hands control to one entry of ProgramActions: the update check, the first
 * requested self-test, or the window with a WindowRun built by chooseWindowRun. An empty action is
 * reported through missing and yields exit code 1. The argc/argv overload only converts arguments
 * and delegates.
 */
#include "app/program.h"

#include <cstdio>

#include "app/command_line.h"
#include "app/config.h"
#include "app/product.h"
#include "app/self_tests.h"
#include "platform/folders.h"

namespace selvane::app {
namespace {

// Shared report for an action this build left empty; its return value is the exit code 1.
int missing(const char* what) {
  std::fprintf(stderr, "selvane: %s is not part of this build\n", what);
  return 1;
}

}  // namespace

ProgramActions defaultProgramActions() {
  ProgramActions actions;
  actions.selfTest = runSelfTest;
  actions.soapyCheck = runSoapyCheck;
  actions.recordCheck = runRecordCheck;
  actions.toneCheck = runToneCheck;
  actions.rdsCheck = runRdsCheck;
  return actions;
}

WindowRun chooseWindowRun(int frames) {
  WindowRun run;
  run.frames = frames;
  if (frames < 0) {
    run.configPath = defaultConfigPath();
    run.reportConfig = false;
  } else {
    // A test run reads only the file SELVANE_CONFIG_TEST names; when the variable is unset the
    // path stays empty and no report line is printed.
    run.configPath = platform::envValue("SELVANE_CONFIG_TEST");
    run.reportConfig = !run.configPath.empty();
  }
  return run;
}

int runProgram(const std::vector<std::string>& args, const ProgramActions& actions) {
  const CommandLine cl = parseCommandLine(args);
  switch (cl.action) {
    case CommandLine::Action::Error:
      std::fputs(cl.error.c_str(), stderr);
      return 1;
    case CommandLine::Action::Version:
      std::printf("%s %s\n", productName(), productVersion());
      return 0;
    case CommandLine::Action::UpdateCheck:
      return actions.updateCheck ? actions.updateCheck(cl.updateDownload) : missing("the update check");
    case CommandLine::Action::RunWindow:
      break;
  }

  // First match wins; --frames does not affect the self-tests.
  if (cl.selfTest) return actions.selfTest ? actions.selfTest() : missing("--selftest");
  if (cl.soapyCheck) return actions.soapyCheck ? actions.soapyCheck() : missing("--soapy-check");
  if (cl.recordCheck) return actions.recordCheck ? actions.recordCheck() : missing("--record-check");
  if (cl.toneCheck) return actions.toneCheck ? actions.toneCheck() : missing("--tone-check");
  // The option is in MHz and the check takes Hz, so 98.5 becomes 98500000.0; zero or a negative
  // value means no RDS check was asked for.
  if (cl.rdsMhz > 0.0) return actions.rdsCheck ? actions.rdsCheck(cl.rdsMhz * 1000000.0) : missing("--rds-check");

  if (!actions.runWindow) return missing("the desktop window");
  return actions.runWindow(chooseWindowRun(cl.frames));
}

int runProgram(int argc, char** argv, const ProgramActions& actions) {
  std::vector<std::string> args;
  // argv[0] is skipped, and a null entry becomes an empty string.
  for (int i = 1; i < argc; ++i) args.emplace_back(argv[i] ? argv[i] : "");
  return runProgram(args, actions);
}

}  // namespace selvane::app
