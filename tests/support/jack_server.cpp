#include "tests/support/jack_server.h"

#include "tests/support/child_process.h"

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

extern char** environ;

namespace selvane::testkit {
namespace {
std::atomic<int> serial{0};
}

JackDummyServer::JackDummyServer(int rateHz) {
  name_ = "selvane_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  const std::string rate = std::to_string(rateHz);
  std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name_, "-d", "dummy", "-r", rate};
  ChildLaunch launch;
  launch.argv = args;
  pid_ = spawnChild(launch);
  if (pid_ < 0) {
    failure_ = "cannot start jackd";
    return;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  // jackd is ready once a client finds its playback ports: PortAudio makes its devices from the
  // ports it finds, and the server socket exists a little before the driver has registered them.
  const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
  const std::string probe = findProgram("jack_lsp");
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0) {
      if (probe.empty()) {
        ready_ = true;
        break;
      }
      const ChildResult ports = runChild({probe, "-s", name_}, {{"JACK_NO_START_SERVER", "1"}}, 10000);
      if (ports.out.find("system:playback_") != std::string::npos) {
        ready_ = true;
        break;
      }
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "jackd exited during start-up";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready_) failure_ = "jackd showed no playback port within 30 s";
}

JackDummyServer::~JackDummyServer() {
  if (pid_ <= 0) return;
  kill(pid_, SIGTERM);
  int status = 0;
  for (int i = 0; i < 250; ++i) {
    if (waitpid(pid_, &status, WNOHANG) == pid_) return;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  kill(pid_, SIGKILL);
  waitpid(pid_, &status, 0);
}

void pointJackNowhere() {
  const std::string name = "selvane_absent_" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

}  // namespace selvane::testkit
