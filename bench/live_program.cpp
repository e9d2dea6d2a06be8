/*
 * Runs the program under xvfb-run with a private home directory and learns its process id, so a
 * benchmark can inspect its threads and stop it. start spawns xvfb-run through a shell wrapper and
 * polls a pid file the wrapper writes; stop sends SIGTERM to the program and waits on the runner,
 * escalating to SIGKILL. runner_ and program_ are -1 when nothing runs, and the destructor stops
 * anything still running.
 */
#include "bench/live_program.h"

#include <dirent.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "bench/cpu_affinity.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::bench {
namespace {

void sleepMs(int ms) { std::this_thread::sleep_for(std::chrono::milliseconds(ms)); }

bool reaped(pid_t pid, int& status) { return ::waitpid(pid, &status, WNOHANG) == pid; }

// This build's program, or another build's named by SELVANE_BENCH_PROGRAM (to compare two).
std::string programPath() {
  const char* other = std::getenv("SELVANE_BENCH_PROGRAM");
  // An unset or empty variable falls back to this build's program.
  return other && *other ? other : SELVANE_EXE;
}

}  // namespace

// Empty when the program and both X tools are present, otherwise a message naming the first one
// missing.
std::string liveProgramMissing() {
  const std::string program = programPath();
  if (::access(program.c_str(), X_OK) != 0) return "the program is not built (" + program + ")";
  for (const char* tool : {"xvfb-run", "Xvfb"})
    if (testkit::findProgram(tool).empty()) return std::string(tool) + " is not installed (Debian package xvfb)";
  return {};
}

LiveProgram::~LiveProgram() { stop(); }

bool LiveProgram::start(const std::string& home, const std::vector<int>& cpus, std::string& error) {
  stop();
  home_ = home;
  const std::string pidPath = home + "/.program-pid";
  // A stale file would otherwise hand back an old process id.
  std::remove(pidPath.c_str());
  std::map<std::string, std::string> env;
  // Every home, config and temp variable points at home so the program's files stay inside it.
  for (const char* name : {"APPDATA", "LOCALAPPDATA", "TEMP", "TMPDIR", "HOME", "XDG_CONFIG_HOME", "XDG_DATA_HOME"})
    env[name] = home;
  env["SELVANE_PID_FILE"] = pidPath;
  // The shell notes its process id, then becomes the program (same id).
  testkit::ChildLaunch launch;
  launch.argv = {"sh", SELVANE_XVFB_RUN, "-screen 0 1280x1024x24 -nolisten tcp", "sh", "-c",
                 "echo $$ > \"$SELVANE_PID_FILE\"; exec \"$0\"", programPath()};
  launch.env = testkit::environmentWith(env, {"SELVANE_CONFIG_TEST", "SELVANE_DECODE_TEST", "SELVANE_SCREENSHOT",
                                              "SELVANE_LAYOUT_TEST", "DISPLAY"});
  launch.outPath = home + "/.stdout";
  launch.errPath = home + "/.stderr";
  {
    const ScopedThreadCpus onWindowCpus(cpus);
    runner_ = testkit::spawnChild(launch);
  }
  if (runner_ <= 0) {
    runner_ = -1;
    error = "could not start xvfb-run";
    return false;
  }
  // Polls of 50 ms give the 20 s limit; a runner that exits first ends the wait and reports the
  // program's output.
  for (int i = 0; i < 400; ++i) {  // 20 s
    std::ifstream in(pidPath);
    long pid = 0;
    if (in >> pid && pid > 0) {
      program_ = static_cast<pid_t>(pid);
      return true;
    }
    int status = 0;
    if (reaped(runner_, status)) {
      runner_ = -1;
      error = "the program ended at start: " + output();
      return false;
    }
    sleepMs(50);
  }
  error = "the program did not start within 20 s";
  stop();
  return false;
}

void LiveProgram::stop() {
  if (runner_ <= 0) return;
  if (program_ > 0) ::kill(program_, SIGTERM);
  int status = 0;
  bool ended = false;
  // Waits up to 30 s for the runner; after that the program is killed, the runner terminated and
  // waited for without limit, retrying on EINTR.
  for (int i = 0; i < 600 && !ended; ++i) {  // 30 s for the exit sequence
    ended = reaped(runner_, status);
    if (!ended) sleepMs(50);
  }
  if (!ended) {
    if (program_ > 0) ::kill(program_, SIGKILL);
    ::kill(runner_, SIGTERM);
    while (::waitpid(runner_, &status, 0) < 0 && errno == EINTR) {
    }
  }
  runner_ = -1;
  program_ = -1;
}

// Reads the first line of each /proc task's comm file; entries that do not parse as a positive
// number, such as "." and "..", are skipped.
std::vector<pid_t> LiveProgram::threadsNamed(const std::string& name) const {
  std::vector<pid_t> out;
  if (program_ <= 0) return out;
  const std::string tasks = "/proc/" + std::to_string(program_) + "/task";
  DIR* dir = ::opendir(tasks.c_str());
  if (!dir) return out;
  while (dirent* entry = ::readdir(dir)) {
    const long tid = std::atol(entry->d_name);
    if (tid <= 0) continue;
    std::ifstream comm(tasks + "/" + entry->d_name + "/comm");
    std::string threadName;
    std::getline(comm, threadName);
    if (threadName == name) out.push_back(static_cast<pid_t>(tid));
  }
  ::closedir(dir);
  return out;
}

std::string LiveProgram::output() const {
  return testkit::readFile(home_ + "/.stdout") + testkit::readFile(home_ + "/.stderr");
}

}  // namespace selvane::bench
