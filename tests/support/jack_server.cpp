#include "tests/support/jack_server.h"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <vector>

#include "tests/support/child_process.h"

namespace selvane::testkit {
namespace {

using Clock = std::chrono::steady_clock;

std::atomic<int> serial{0};

std::string turnLockPath() { return "/tmp/selvane-test-jack-" + std::to_string(getuid()) + ".lock"; }

}  // namespace

bool JackDummyServer::takeTurn(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const int fd = open(turnLockPath().c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  for (;;) {
    if (flock(fd, LOCK_EX | LOCK_NB) == 0) {
      turnFd_ = fd;
      return true;
    }
    if (Clock::now() >= deadline) {
      close(fd);
      return false;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
  }
}

JackDummyServer::JackDummyServer(int rateHz) {
  name_ = "selvane_test_" + std::to_string(getpid()) + "_" + std::to_string(serial++);
  // Another test holds the turn for the few seconds its server runs.
  if (!takeTurn(300000)) {
    failure_ = "no turn on JACK within 300 s";
    return;
  }
  setenv("JACK_DEFAULT_SERVER", name_.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);

  const std::vector<std::string> args = {"jackd", "--no-realtime", "-n", name_, "-d", "dummy",
                                         "-r", std::to_string(rateHz)};
  // jackd is ready once a client finds its playback ports: PortAudio makes its devices from the
  // ports it finds, and the server socket exists a little before the driver has registered them.
  const std::string socket = "/dev/shm/jack_" + name_ + "_" + std::to_string(getuid()) + "_0";
  const std::string probe = findProgram("jack_lsp");
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  int exits = 0;
  while (!ready_ && Clock::now() < deadline) {
    if (pid_ < 0) {
      ChildLaunch launch;
      launch.argv = args;
      pid_ = spawnChild(launch);
      if (pid_ < 0) {
        failure_ = "cannot start jackd";
        return;
      }
    }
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
      // Most often "Too many servers already active": JACK allows eight on a machine.
      pid_ = -1;
      ++exits;
      std::this_thread::sleep_for(std::chrono::milliseconds(250));
      continue;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  if (!ready_) {
    failure_ = exits > 0 ? "jackd exited during start-up " + std::to_string(exits) + " times in 30 s"
                         : "jackd showed no playback port within 30 s";
    stopServer();
  }
}

void JackDummyServer::stopServer() {
  stopChild(pid_, 5000);
  pid_ = -1;
}

JackDummyServer::~JackDummyServer() {
  stopServer();
  if (turnFd_ >= 0) close(turnFd_);  // the lock goes with the descriptor
}

void pointJackNowhere() {
  const std::string name = "selvane_absent_" + std::to_string(getpid());
  setenv("JACK_DEFAULT_SERVER", name.c_str(), 1);
  setenv("JACK_NO_START_SERVER", "1", 1);
}

}  // namespace selvane::testkit
