/*
 * Starts outside programs with posix_spawnp: standard input is /dev/null and output goes to files
 * or pipes. spawnChild pairs with waitChild and stopChild, which poll or block on waitpid and send
 * SIGKILL at a deadline. BackgroundChild wraps that pair for a server that must be stopped when
 * the object is destroyed. runChild reads both output streams through pipes with poll until both
 * close or time runs out. environmentWith and findProgram build child environments and look up
 * executables from this process's environ and PATH. freeLoopbackPort looks for a port below the
 * ephemeral range, with a fallback to a port chosen by the kernel.
 */
#include "tests/support/child_process.h"

#include <arpa/inet.h>
#include <cerrno>
#include <cstring>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <random>
#include <utility>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <spawn.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

// environ is both the default child environment and the source that environmentWith copies.
extern char** environ;

namespace selvane::testkit {

namespace {

// The pointers borrow the strings' buffers, so argv must outlive the result; the trailing nullptr
// ends the list.
std::vector<char*> argvPointers(const std::vector<std::string>& argv) {
  std::vector<char*> p;
  for (const std::string& a : argv) p.push_back(const_cast<char*>(a.c_str()));
  p.push_back(nullptr);
  return p;
}

// A child ended by a signal gives -1 here, unlike waitChild's 128 + signal.
int exitCodeOf(int status) { return WIFEXITED(status) ? WEXITSTATUS(status) : -1; }

// posix_spawnp with the given file actions; env empty: this process's environment.
int spawnWith(const std::vector<std::string>& argv, const std::vector<std::string>& env,
              posix_spawn_file_actions_t* actions) {
  if (argv.empty()) return -1;
  auto args = argvPointers(argv);
  // Because of this check, an empty env means "inherit"; otherwise envp would hold only nullptr
  // and the child would start with an empty environment.
  auto envp = argvPointers(env);
  pid_t pid = -1;
  const int rc = ::posix_spawnp(&pid, argv[0].c_str(), actions, nullptr, args.data(),
                                env.empty() ? environ : envp.data());
  // posix_spawnp reports failure in its return value, not in errno; any nonzero code maps to -1.
  return rc == 0 ? pid : -1;
}

}  // namespace

int spawnChild(const ChildLaunch& launch) {
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  // File actions run in the child, in order, before exec; O_TRUNC clears output left by an earlier
  // run, and 0600 applies only when a file is created.
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const auto output = [](const std::string& path) { return path.empty() ? std::string("/dev/null") : path; };
  const std::string out = output(launch.outPath), err = output(launch.errPath);
  posix_spawn_file_actions_addopen(&actions, 1, out.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  posix_spawn_file_actions_addopen(&actions, 2, err.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  const int pid = spawnWith(launch.argv, launch.env, &actions);
  posix_spawn_file_actions_destroy(&actions);
  return pid;
}

// With timeoutMs below zero, waitpid blocks; otherwise it is polled with WNOHANG every 10 ms, so
// 2000 gives about 200 checks before the kill.
int waitChild(int pid, int timeoutMs, bool* timedOut) {
  if (timedOut) *timedOut = false;
  if (pid <= 0) return -1;
  int status = 0;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  while (true) {
    const pid_t done = ::waitpid(pid, &status, timeoutMs < 0 ? 0 : WNOHANG);
    if (done == pid) break;
    // A result of 0 (still running) and EINTR both fall through to the deadline check.
    if (done < 0 && errno != EINTR) return -1;
    if (timeoutMs >= 0 && std::chrono::steady_clock::now() >= deadline) {
      if (timedOut) *timedOut = true;
      ::kill(pid, SIGKILL);
      // A blocking reap after the kill, retried on EINTR, so no zombie is left behind.
      while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
      }
      return -1;
    }
    if (timeoutMs >= 0) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  // For example, a child ended by SIGTERM (15) yields 143.
  return WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status);
}

void stopChild(int pid, int graceMs) {
  if (pid <= 0) return;
  ::kill(pid, SIGTERM);
  // The exit code is discarded; waitChild sends SIGKILL and reaps the child if it outlives the
  // grace time.
  waitChild(pid, graceMs);  // kills it outright at the end of the grace time
}

// The map keys on the name, so each name appears once in the sorted output. Entries without '='
// are skipped, and a value keeps any later '=' characters. Removals run before the overrides, so a
// name that appears in both ends up set.
std::vector<std::string> environmentWith(const std::map<std::string, std::string>& overrides,
                                         const std::vector<std::string>& unset) {
  std::map<std::string, std::string> env;
  for (char** e = environ; *e; ++e) {
    const char* eq = std::strchr(*e, '=');
    if (eq) env[std::string(*e, static_cast<size_t>(eq - *e))] = eq + 1;
  }
  for (const std::string& name : unset) env.erase(name);
  for (const auto& [k, v] : overrides) env[k] = v;
  std::vector<std::string> out;
  for (const auto& [k, v] : env) out.push_back(k + "=" + v);
  return out;
}

std::string findProgram(const std::string& name) {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/bin";
  std::size_t start = 0;
  // The loop runs while start <= size so that the last segment is also tried. Empty segments are
  // skipped (end > start); for example, "/a::/b" tries /a/name and then /b/name.
  while (start <= dirs.size()) {
    std::size_t end = dirs.find(':', start);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(start, end - start) + "/" + name;
    if (end > start && ::access(candidate.c_str(), X_OK) == 0) return candidate;
    start = end + 1;
  }
  return {};
}

ChildResult runChild(const std::vector<std::string>& argv, int timeoutMs) {
  // The map is empty, but environmentWith still yields the full current environment, so the child
  // never falls back to environ.
  return runChild(argv, std::map<std::string, std::string>{}, timeoutMs);
}

ChildResult runChild(const std::vector<std::string>& argv, const std::map<std::string, std::string>& extraEnv,
                     int timeoutMs) {
  const std::vector<std::string> env = environmentWith(extraEnv);
  ChildResult r;
  int outPipe[2], errPipe[2];
  // O_CLOEXEC keeps the original pipe ends out of every child; adddup2 gives this child only the
  // copies on 1 and 2.
  if (::pipe2(outPipe, O_CLOEXEC) != 0) return r;
  if (::pipe2(errPipe, O_CLOEXEC) != 0) {
    ::close(outPipe[0]);
    ::close(outPipe[1]);
    return r;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_adddup2(&actions, outPipe[1], 1);
  posix_spawn_file_actions_adddup2(&actions, errPipe[1], 2);
  posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
  const pid_t pid = spawnWith(argv, env, &actions);
  // The parent must close its write ends; while it held them, reads would never reach end of file
  // and the loop would run to the deadline.
  posix_spawn_file_actions_destroy(&actions);
  ::close(outPipe[1]);
  ::close(errPipe[1]);
  if (pid < 0) {
    ::close(outPipe[0]);
    ::close(errPipe[0]);
    return r;
  }
  r.started = true;

  // Unlike waitChild, a negative timeoutMs leaves no time here, so the first pass kills the child.
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  pollfd fds[2] = {{outPipe[0], POLLIN, 0}, {errPipe[0], POLLIN, 0}};
  int open = 2;
  while (open > 0) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
                    deadline - std::chrono::steady_clock::now()).count();
    if (left <= 0) {
      r.timedOut = true;
      ::kill(pid, SIGKILL);
      break;
    }
    // After EINTR, the loop just computes the remaining time again.
    if (::poll(fds, 2, static_cast<int>(left)) < 0 && errno != EINTR) break;
    for (pollfd& f : fds) {
      // POLLHUP and POLLERR also lead to a read, which returns 0 or fails and retires the stream;
      // a negative fd makes poll skip that entry.
      if (f.fd < 0 || !(f.revents & (POLLIN | POLLHUP | POLLERR))) continue;
      char buf[4096];
      ssize_t n = ::read(f.fd, buf, sizeof buf);
      if (n > 0) {
        (f.fd == outPipe[0] ? r.out : r.err).append(buf, static_cast<std::size_t>(n));
      } else {
        f.fd = -1;
        --open;
      }
    }
  }
  ::close(outPipe[0]);
  ::close(errPipe[0]);
  int status = 0;
  ::waitpid(pid, &status, 0);
  // After a timeout the status of the killed child is ignored; the blocking waitpid above only
  // reaps it.
  r.exitCode = r.timedOut ? -1 : exitCodeOf(status);
  return r;
}

// A default ChildLaunch inherits the environment and sends both outputs to /dev/null; pid_ stays
// -1 if the spawn fails.
BackgroundChild::BackgroundChild(const std::vector<std::string>& argv) {
  ChildLaunch launch;
  launch.argv = argv;
  pid_ = spawnChild(launch);
}

BackgroundChild::~BackgroundChild() { stop(); }

// An exited child is reaped and pid_ is cleared, so stop and the destructor never signal an id
// that no longer belongs to this child.
bool BackgroundChild::running() {
  if (pid_ <= 0) return false;
  int status = 0;
  if (::waitpid(pid_, &status, WNOHANG) == pid_) {
    pid_ = -1;
    return false;
  }
  return true;
}

void BackgroundChild::stop() {
  if (pid_ <= 0) return;
  stopChild(pid_, 2000);
  pid_ = -1;
}

namespace {

// True when nothing holds the port on any address: a server of a test may bind it to
// 0.0.0.0, which every socket on that port (a client's too) would refuse.
bool portFreeEverywhere(int port) {
  // Binding to INADDR_ANY fails if any IPv4 socket holds the port; the socket is closed at once,
  // so the answer is only a snapshot.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return false;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_ANY);
  addr.sin_port = htons(static_cast<std::uint16_t>(port));
  const bool free = ::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0;
  ::close(s);
  return free;
}

// The kernel's range for clients' ephemeral ports.
std::pair<int, int> ephemeralPorts() {
  // If the file cannot be opened, the extraction does nothing and these defaults stand.
  std::ifstream range("/proc/sys/net/ipv4/ip_local_port_range");
  int low = 32768, high = 60999;
  range >> low >> high;
  return {low, high};
}

}  // namespace

int freeLoopbackPort() {
  // Below the ephemeral range, so that the many client sockets of other tests running at the
  // same time never take the port between this check and the server's bind.
  const int below = ephemeralPorts().first;
  // The random search runs only if at least 2000 ports lie below the range; with the default range
  // it picks from 10000 to 32767. The static generator is shared across threads, hence the mutex.
  if (below > 12000) {
    static std::mutex mutex;
    static std::mt19937 pick(std::random_device{}());
    std::uniform_int_distribution<int> ports(10000, below - 1);
    std::lock_guard<std::mutex> lock(mutex);
    for (int attempt = 0; attempt < 200; ++attempt) {
      const int port = ports(pick);
      if (portFreeEverywhere(port)) return port;
    }
  }
  // Fallback: binding the loopback address to port 0 lets the kernel choose a port, which
  // getsockname reads back; 0 means that failed too.
  int s = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (s < 0) return 0;
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof addr;
  int port = 0;
  if (::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr) == 0 &&
      ::getsockname(s, reinterpret_cast<sockaddr*>(&addr), &len) == 0)
    port = ntohs(addr.sin_port);
  ::close(s);
  return port;
}

}  // namespace selvane::testkit
