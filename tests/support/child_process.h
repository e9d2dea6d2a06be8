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

// Runs argv[0] (a path) with the arguments, waits at most timeoutMs.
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

// A loopback TCP port that was free a moment ago.
int freeLoopbackPort();

}  // namespace selvane::testkit
