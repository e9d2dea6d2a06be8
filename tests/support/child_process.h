#pragma once
// Runs outside programs from tests: spawned directly (no shell), output captured, waited for
// with a deadline and stopped by process id.
#include <map>
#include <string>
#include <vector>

namespace selvane::testkit {

struct ChildResult {
  bool started = false;
  bool timedOut = false;  // killed at the deadline
  int exitCode = -1;      // -1 when it did not exit normally
  std::string out;
  std::string err;
};

// Finds an executable on PATH; empty when there is none.
std::string findProgram(const std::string& name);

// What a child is started with. argv[0] without a slash is searched on PATH. An empty env means
// this process's environment. Standard input is /dev/null; an empty output path is /dev/null.
struct ChildLaunch {
  std::vector<std::string> argv;
  std::vector<std::string> env;  // "NAME=value"
  std::string outPath;
  std::string errPath;
};

// Starts the child and returns its process id, -1 when it could not be started. The caller
// waits for it (waitChild) or stops it by that id.
int spawnChild(const ChildLaunch& launch);
// Waits for a spawned child at most timeoutMs (< 0: no limit), killing it at the deadline; its
// exit code, 128 + signal when a signal ended it, -1 after a kill at the deadline.
int waitChild(int pid, int timeoutMs, bool* timedOut = nullptr);

// Asks a spawned child to end (SIGTERM), waits for it at most graceMs, then kills it (SIGKILL)
// and collects it.
void stopChild(int pid, int graceMs);

// This process's environment with the `unset` names removed and `overrides` applied.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides,
                                         const std::vector<std::string>& unset = {});

// Runs argv (argv[0] searched on PATH when it has no slash), output captured, waits at most
// timeoutMs. env as in ChildLaunch.
ChildResult runChild(const std::vector<std::string>& argv, int timeoutMs);
// The same with extraEnv set on top of this process's environment.
ChildResult runChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
                     int timeoutMs);

// A long-running child (a reference server); its output goes to /dev/null.
class BackgroundChild {
 public:
  explicit BackgroundChild(const std::vector<std::string>& argv);
  ~BackgroundChild();  // stops it by its process id
  BackgroundChild(const BackgroundChild&) = delete;
  BackgroundChild& operator=(const BackgroundChild&) = delete;

  bool started() const { return pid_ > 0; }
  bool running();
  void stop();

 private:
  int pid_ = -1;
};

// A TCP port that was free on every address a moment ago, outside the range the kernel hands
// out to clients.
int freeLoopbackPort();

}  // namespace selvane::testkit
