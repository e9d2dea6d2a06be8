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

RunResult runOnce(const RunOptions& options, const std::string& home) {
  std::vector<std::string> argv;
  if (options.underXvfb) {
    argv = {"xvfb-run", "-a", "-s", "-screen 0 1280x1024x24 -nolisten tcp"};
  }
  if (!options.driverScript.empty()) {
    argv.insert(argv.end(), {"sh", "-c", "\"$0\" \"$@\" & p=$!; " + options.driverScript +
                                          "\nkill -TERM $p 2>/dev/null; wait $p"});
  } else if (options.terminateAfterSeconds > 0) {
    argv.insert(argv.end(),
                {"sh", "-c",
                 "\"$0\" \"$@\" & p=$!; sleep " + std::to_string(options.terminateAfterSeconds) +
                     "; kill -TERM $p; wait $p"});
  }
  argv.push_back(options.executable.empty() ? std::string(SELVANE_EXE) : options.executable);
  for (const auto& a : options.args) argv.push_back(a);

  const std::string outPath = home + "/.stdout", errPath = home + "/.stderr";
  const int pid =
      testkit::spawnChild({argv, childEnvironment(home, options.unset, options.env), outPath, errPath});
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
  // xvfb-run -a can lose a race for a display number against a parallel test; try again then.
  RunResult r;
  for (int attempt = 0; attempt < 4; ++attempt) {
    r = runOnce(options, home);
    if (!options.underXvfb || r.err.find("Xvfb failed to start") == std::string::npos) break;
    usleep(200000 * (attempt + 1));
  }
  return r;
}

}  // namespace selvane::testing
