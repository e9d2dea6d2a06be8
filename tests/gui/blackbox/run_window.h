#pragma once
// Runs the selvane binary as a child process (under xvfb-run unless told otherwise) with a
// private APPDATA/TEMP/HOME folder and collects its exit code and output.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::testing {

struct RunResult {
  int exitCode = -1;
  std::string out;
  std::string err;
};

using testkit::fileExists;
using testkit::readFile;
using testkit::ScopedTempDir;
using testkit::writeFile;

struct RunOptions {
  // The program to run; empty: the selvane binary of this build.
  std::string executable;
  std::vector<std::string> args;
  std::map<std::string, std::string> env;  // set for the child
  std::vector<std::string> unset;          // removed from the child's environment
  bool underXvfb = true;
  // > 0: the program is sent SIGTERM (by its PID) after this many seconds.
  int terminateAfterSeconds = 0;
  // Shell commands run beside the program (under the same display) once it has been started; $p
  // is its PID. When the script ends the program is sent SIGTERM (a clean end with the final
  // save) and waited for. The script may call "drawn" (wait for the first frames), "settle"
  // (wait for a few more frames) and "click X Y" (a click that waits for frames between its
  // steps); they need a run limited by --frames, which writes the layout file.
  std::string driverScript;
};

// This process's environment with APPDATA, LOCALAPPDATA, TEMP, TMPDIR, HOME and USERPROFILE set to
// home, the `unset` names removed and `overrides` applied, as "NAME=value" strings.
std::vector<std::string> childEnvironment(const std::string& home, const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& overrides);


// Runs the program; home is the folder used for APPDATA, TEMP, HOME and USERPROFILE.
RunResult runSelvane(const RunOptions& options, const std::string& home);


}  // namespace selvane::testing
