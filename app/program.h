#pragma once
// The program's one pass: read the command line, then answer --version or --update-check, run
// at most one self-test, or run the desktop window. The window and the update check live in
// higher layers; the entry point hands them in.
#include <functional>
#include <string>
#include <vector>

namespace selvane::app {

// What a window run gets: the frame limit (-1 for an interactive run), the configuration file
// ("" for none) and whether test runs print their "config applied" line.
struct WindowRun {
  int frames = -1;
  std::string configPath;
  bool reportConfig = false;
};

struct ProgramActions {
  std::function<int(const WindowRun&)> runWindow;
  // --update-check; `download` when the next argument is "download".
  std::function<int(bool download)> updateCheck;
  // The self-tests; the real ones unless a test replaces them.
  std::function<int()> selfTest;
  std::function<int()> soapyCheck;
  std::function<int()> recordCheck;
  std::function<int()> toneCheck;
  std::function<int(double hz)> rdsCheck;
};

// The self-tests of this program, with runWindow and updateCheck left empty.
ProgramActions defaultProgramActions();

// Configuration of a window run: the user's config.json for an interactive run; for a test run
// (frames >= 0) only the file SELVANE_CONFIG_TEST names, with the report line.
WindowRun chooseWindowRun(int frames);

// args excludes the program name. Returns the process exit code. An empty action is reported on
// standard error and gives 1.
int runProgram(const std::vector<std::string>& args, const ProgramActions& actions);
int runProgram(int argc, char** argv, const ProgramActions& actions);

}  // namespace selvane::app
