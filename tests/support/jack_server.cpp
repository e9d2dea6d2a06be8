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

  // jackd is up once its server socket exists.
  const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (std::chrono::steady_clock::now() < deadline) {
    struct stat st {};
    if (stat(socket.c_str(), &st) == 0) {
      ready_ = true;
      break;
    }
    int status = 0;
    if (waitpid(pid_, &status, WNOHANG) == pid_) {
      pid_ = -1;
      failure_ = "jackd exited during start-up";
      return;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready_) failure_ = "jackd did not come up within 10 s";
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
