/*
 * Forks a child that enters its own network and mount namespaces, brings up their loopback,
 * bind-mounts a temporary hosts file over /etc/hosts and then runs the body. The child writes one
 * tagged message into a pipe and exits. The parent reads the pipe until end of file or the
 * deadline, kills and reaps the child, and turns the tag into the fields of PrivateNetworkRun.
 */
#include "tests/support/private_network.h"

#include <fcntl.h>
#include <net/if.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/mount.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <cstring>
#include <exception>

#include "tests/support/scoped_temp_dir.h"

namespace selvane::testkit {
namespace {

bool writeProcFile(const char* path, const std::string& text) {
  const int fd = ::open(path, O_WRONLY | O_CLOEXEC);
  if (fd < 0) return false;
  const bool ok = ::write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
  ::close(fd);
  return ok;
}

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// Enters new network and mount namespaces, as root or else through a user namespace.
bool enterNamespaces(std::string& error) {
  if (::unshare(CLONE_NEWNET | CLONE_NEWNS) == 0) return true;
  const uid_t uid = ::geteuid();
  const gid_t gid = ::getegid();
  // Inside the new user namespace the caller is root, which lets it create the network and mount
  // namespaces.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNET | CLONE_NEWNS) != 0) {
    error = errnoText("unshare");
    return false;
  }
  // The kernel requires setgroups to be denied before an unprivileged gid_map is written. Each map
  // covers one id, so with euid 1000 uid_map reads "0 1000 1".
  if (!writeProcFile("/proc/self/setgroups", "deny") ||
      !writeProcFile("/proc/self/uid_map", "0 " + std::to_string(uid) + " 1") ||
      !writeProcFile("/proc/self/gid_map", "0 " + std::to_string(gid) + " 1")) {
    error = errnoText("user namespace mapping");
    return false;
  }
  return true;
}

bool loopbackUp(std::string& error) {
  const int fd = ::socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = errnoText("socket");
    return false;
  }
  struct ifreq req {};
  std::strncpy(req.ifr_name, "lo", IFNAMSIZ - 1);
  // A new network namespace starts with lo down; the current flags are read first so that only
  // IFF_UP is added.
  bool ok = ::ioctl(fd, SIOCGIFFLAGS, &req) == 0;
  if (ok) {
    req.ifr_flags = static_cast<short>(req.ifr_flags | IFF_UP);
    ok = ::ioctl(fd, SIOCSIFFLAGS, &req) == 0;
  }
  if (!ok) error = errnoText("bringing lo up");
  ::close(fd);
  return ok;
}

bool replaceHostsFile(const std::string& file, std::string& error) {
  // Making every mount private first keeps the bind mount below from spreading to the machine's
  // mount namespace through shared propagation.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) {
    error = errnoText("making mounts private");
    return false;
  }
  if (::mount(file.c_str(), "/etc/hosts", nullptr, MS_BIND, nullptr) != 0) {
    error = errnoText("bind-mounting /etc/hosts");
    return false;
  }
  return true;
}

void writeAll(int fd, const std::string& text) {
  size_t done = 0;
  while (done < text.size()) {
    const ssize_t n = ::write(fd, text.data() + done, text.size() - done);
    if (n < 0 && errno == EINTR) continue;
    // Other errors or a zero-byte write end the attempt silently; the parent then sees a shorter
    // or empty report.
    if (n <= 0) return;
    done += static_cast<size_t>(n);
  }
}

// Child side: 'S' + reason when set-up failed, 'R' + report when the body returned,
// 'X' + text when it threw.
[[noreturn]] void childMain(int fd, const std::string& hostsFile, const std::function<std::string()>& body) {
  std::string error;
  // Set-up failures are tagged 'S' so that the parent reports the private network as unavailable,
  // not the body as failed.
  if (!enterNamespaces(error) || !loopbackUp(error) || !replaceHostsFile(hostsFile, error)) {
    writeAll(fd, "S" + error);
    ::_exit(0);
  }
  // Nothing outside exists in here; keep any configured proxy out of the way too.
  ::setenv("no_proxy", "*", 1);
  ::setenv("NO_PROXY", "*", 1);
  std::string out;
  try {
    out = "R" + body();
  } catch (const std::exception& e) {
    out = std::string("Xexception: ") + e.what();
  } catch (...) {
    out = "Xunknown exception";
  }
  // The _exit that follows skips destructors and exit handlers of the state copied from the
  // parent. The exit code is always 0, so the parent goes by the tag alone.
  writeAll(fd, out);
  ::_exit(0);
}

}  // namespace

PrivateNetworkRun runInPrivateNetwork(const std::vector<std::pair<std::string, std::string>>& hosts,
                                      const std::function<std::string()>& body, int timeoutMs) {
  PrivateNetworkRun run;
  ScopedTempDir dir;
  std::string hostsText = "127.0.0.1 localhost\n";
  // Each pair becomes a line "address name" after the localhost line.
  for (const auto& [name, address] : hosts) hostsText += address + " " + name + "\n";
  const std::string hostsFile = dir.file("hosts");
  if (!writeFile(hostsFile, hostsText)) {
    run.reason = "cannot write the hosts file";
    return run;
  }
  int fds[2];
  // O_CLOEXEC keeps the pipe ends out of programs the body may start, whose copies would otherwise
  // hold the pipe open.
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    run.reason = errnoText("pipe");
    return run;
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    run.reason = errnoText("fork");
    ::close(fds[0]);
    ::close(fds[1]);
    return run;
  }
  if (pid == 0) {
    ::close(fds[0]);
    childMain(fds[1], hostsFile, body);
  }
  ::close(fds[1]);

  // The parent has closed its write end, so read returns 0 once the child's end is gone.
  std::string data;
  bool timedOut = false;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) {
      timedOut = true;
      break;
    }
    struct pollfd p {fds[0], POLLIN, 0};
    const int ready = ::poll(&p, 1, static_cast<int>(left.count()));
    if (ready < 0 && errno == EINTR) continue;
    if (ready <= 0) continue;
    char buf[4096];
    const ssize_t n = ::read(fds[0], buf, sizeof buf);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fds[0]);
  if (timedOut) ::kill(pid, SIGKILL);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }

  if (timedOut) {
    run.available = true;
    run.report = "timed out after " + std::to_string(timeoutMs) + " ms";
    return run;
  }
  // No data means the child died before writing, for instance from a signal; status is the raw
  // wait status.
  if (data.empty()) {
    run.available = true;
    run.report = "the child ended without a report (status " + std::to_string(status) + ")";
    return run;
  }
  if (data[0] == 'S') {
    run.reason = data.substr(1);
    return run;
  }
  run.available = true;
  // childMain writes only 'S', 'R' or 'X', so a report here that is not 'R' carries the thrown
  // exception's text.
  run.finished = data[0] == 'R';
  run.report = data.substr(1);
  return run;
}

}  // namespace selvane::testkit
