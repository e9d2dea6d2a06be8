#pragma once
// A private JACK server on the dummy driver (no sound hardware), so PortAudio has one paced
// output device. Each instance uses a unique server name and points JACK_DEFAULT_SERVER at it;
// create it before the first PortAudio initialisation in the process.
//
// Only one instance runs on the machine at a time: JACK names a client's notification socket
// after the client alone (/dev/shm/jack_PortAudio_<uid>_0), whatever its server, so clients of
// two servers opened at once take each other's socket and one of them fails to open; and JACK
// allows at most eight servers. The turn is a lock file held for the instance's life (the kernel
// releases it should the test die). jackd is started again when it exits during start-up
// because servers outside the tests hold every place.
#include <sys/types.h>

#include <string>

namespace selvane::testkit {

class JackDummyServer {
 public:
  explicit JackDummyServer(int rateHz = 48000);
  ~JackDummyServer();  // stops the server by its PID, then gives the turn back
  JackDummyServer(const JackDummyServer&) = delete;
  JackDummyServer& operator=(const JackDummyServer&) = delete;

  bool ready() const { return ready_; }
  const std::string& name() const { return name_; }
  const std::string& failure() const { return failure_; }

 private:
  bool takeTurn(int timeoutMs);
  void stopServer();

  std::string name_;
  std::string failure_;
  pid_t pid_ = -1;
  int turnFd_ = -1;
  bool ready_ = false;
};

// Points JACK at a server that does not exist (and keeps JACK from starting one), so that
// PortAudio finds no output device on a machine without sound cards.
void pointJackNowhere();

}  // namespace selvane::testkit
