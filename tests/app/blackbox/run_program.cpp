/*
 * Runs the selvane binary as a child process for the black-box tests. runProgram starts from
 * controlledEnvironment for the run's home folder, lays the caller's variables over it and spawns
 * the binary with its standard output and error sent to dot-files in that folder. It then waits up
 * to the time-out, reads both files into the result and deletes them. splitLines cuts the captured
 * text into lines for the tests to compare.
 */
#include "run_program.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

namespace selvane::testing {
namespace {

// A file that cannot be opened gives an empty string, because the unopened stream buffer reports
// end of input at once.
std::string readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

}  // namespace

// The soapy-root folder is created so that SOAPY_SDR_ROOT names a folder that exists but is empty.
// PATH falls back to /usr/bin:/bin when the test process has none. The process id makes the JACK
// server name different for each test process.
std::map<std::string, std::string> controlledEnvironment(const std::string& home) {
  const std::string emptyRoot = home + "/soapy-root";
  std::filesystem::create_directories(emptyRoot);
  const char* path = std::getenv("PATH");
  return {
      {"PATH", path ? path : "/usr/bin:/bin"},
      {"HOME", home},
      {"TEMP", home},
      {"TMPDIR", home},
      {"APPDATA", home},
      {"LOCALAPPDATA", home},
      {"SOAPY_SDR_ROOT", emptyRoot},
      {"SOAPY_SDR_PLUGIN_PATH", SELVANE_TEST_SOAPY_MODULE_DIR},
      {"JACK_DEFAULT_SERVER", "selvane_absent_" + std::to_string(getpid())},
      {"JACK_NO_START_SERVER", "1"},
  };
}

ProgramResult runProgram(const ProgramRun& run) {
  std::map<std::string, std::string> env = controlledEnvironment(run.home);
  // Assignment lets the caller's value replace a default of the same name, and the map keeps one
  // entry per name.
  for (const auto& [k, v] : run.env) env[k] = v;
  std::vector<std::string> envStrings;
  for (const auto& [k, v] : env) envStrings.push_back(k + "=" + v);

  std::vector<std::string> argv = {SELVANE_EXE};
  argv.insert(argv.end(), run.args.begin(), run.args.end());
  const std::string outPath = run.home + "/.stdout";
  const std::string errPath = run.home + "/.stderr";
  ProgramResult result;
  const int pid = testkit::spawnChild({argv, envStrings, outPath, errPath});
  // When the spawn fails, the result keeps exit code -1, timedOut false and empty streams.
  if (pid < 0) return result;
  result.exitCode = testkit::waitChild(pid, run.timeoutSeconds * 1000, &result.timedOut);
  // After a time-out the value waitChild returned is discarded, and 128 + SIGKILL (137) is
  // reported instead.
  if (result.timedOut) result.exitCode = 128 + SIGKILL;
  result.out = readAll(outPath);
  result.err = readAll(errPath);
  // Deleting the captures means the next run in the same home folder cannot read this run's
  // output.
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return result;
}

// getline drops each '\n', so "a\n" gives one line and not a trailing empty one, while "a\n\nb"
// gives three lines with an empty middle.
std::vector<std::string> splitLines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

}  // namespace selvane::testing
