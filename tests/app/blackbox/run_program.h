#pragma once
// Runs the real selvane binary as a child process in a controlled environment: a fresh
// environment (PATH plus what the test sets), its own TEMP/APPDATA/HOME folder, SoapySDR pointed
// at the test driver only, standard output and error captured, killed by its PID on a time-out.
#include <map>
#include <string>
#include <vector>

namespace selvane::testing {

struct ProgramResult {
  int exitCode = -1;  // 128 + signal when it died by a signal, -1 when it could not start
  bool timedOut = false;
  std::string out;
  std::string err;
};

struct ProgramRun {
  std::vector<std::string> args;
  // Folder for TEMP, TMPDIR, APPDATA, LOCALAPPDATA and HOME (created by the caller).
  std::string home;
  // Set on top of the controlled environment (replacing a default of the same name).
  std::map<std::string, std::string> env;
  int timeoutSeconds = 120;
};

// The defaults every run gets besides the home folders: SOAPY_SDR_ROOT at an empty folder,
// SOAPY_SDR_PLUGIN_PATH at the test driver's module folder, JACK pointed at a server that does
// not exist (no automatic start).
std::map<std::string, std::string> controlledEnvironment(const std::string& home);

ProgramResult runProgram(const ProgramRun& run);

// Lines of a text, without their line ends.
std::vector<std::string> splitLines(const std::string& text);

}  // namespace selvane::testing
