#include "run_window.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

extern char** environ;

namespace selvane::testing {

std::vector<std::string> childEnvironment(const std::string& home, const std::vector<std::string>& unset,
                                          const std::map<std::string, std::string>& overrides) {
  std::map<std::string, std::string> env;
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "TEMP", "TMPDIR", "HOME", "USERPROFILE"}) env[name] = home;
  for (const auto& [k, v] : overrides) env[k] = v;
  return testkit::environmentWith(env, unset);
}

namespace {

// Shell functions for driver scripts. The window's layout file (SELVANE_LAYOUT_TEST, set for
// every run with a script) carries its frame number: "settle" waits (at most 20 s) until the
// window has drawn three more frames, so that the input sent so far was taken; "drawn" waits
// until it has drawn its first frames; "click X Y" moves the mouse there, then presses and
// releases the button, each step in a frame of its own.
constexpr const char* kDriverFunctions =
    "frame() { f=$(sed -n 's/^frame \\([0-9]*\\) .*/\\1/p' \"$SELVANE_LAYOUT_TEST\" 2>/dev/null); echo ${f:-0}; }\n"
    "settle() { s=$(frame); i=0; while [ $(frame) -lt $((s+3)) ] && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.02; done; }\n"
    "drawn() { i=0; while [ $(frame) -lt 3 ] && [ $i -lt 1000 ]; do i=$((i+1)); sleep 0.02; done; }\n"
    "click() { xdotool mousemove \"$1\" \"$2\"; settle; xdotool mousedown 1; settle; xdotool mouseup 1; settle; }\n";

RunResult runOnce(const RunOptions& options, const std::string& home) {
  std::vector<std::string> argv;
  if (options.underXvfb) {
    argv = {"sh", SELVANE_XVFB_RUN, "-screen 0 1280x1024x24 -nolisten tcp"};
  }
  if (!options.driverScript.empty()) {
    argv.insert(argv.end(), {"sh", "-c", std::string(kDriverFunctions) + "\"$0\" \"$@\" & p=$!; " +
                                          options.driverScript + "\nkill -TERM $p 2>/dev/null; wait $p"});
  } else if (options.terminateAfterSeconds > 0) {
    argv.insert(argv.end(),
                {"sh", "-c",
                 "\"$0\" \"$@\" & p=$!; sleep " + std::to_string(options.terminateAfterSeconds) +
                     "; kill -TERM $p; wait $p"});
  }
  argv.push_back(options.executable.empty() ? std::string(SELVANE_EXE) : options.executable);
  for (const auto& a : options.args) argv.push_back(a);

  const std::string outPath = home + "/.stdout", errPath = home + "/.stderr";
  std::map<std::string, std::string> env = options.env;
  if (!options.driverScript.empty()) env.emplace("SELVANE_LAYOUT_TEST", home + "/.driver-layout");
  const int pid = testkit::spawnChild({argv, childEnvironment(home, options.unset, env), outPath, errPath});
  if (pid < 0) throw std::runtime_error("cannot start " + argv[0]);
  RunResult r;
  r.exitCode = testkit::waitChild(pid, -1);
  r.out = readFile(outPath);
  r.err = readFile(errPath);
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return r;
}

}  // namespace

RunResult runSelvane(const RunOptions& options, const std::string& home) {
  // xvfb-run -a can still lose a race for a display number against a run outside the tests; try
  // again then.
  RunResult r;
  for (int attempt = 0; attempt < 4; ++attempt) {
    r = runOnce(options, home);
    if (!options.underXvfb || r.err.find("Xvfb failed to start") == std::string::npos) break;
    usleep(200000 * (attempt + 1));
  }
  return r;
}

}  // namespace selvane::testing
