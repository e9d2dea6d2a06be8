/*
 * Masks SIGPIPE in the calling thread, so writes to a hung-up peer fail with EPIPE instead.
 */
#include "tests/support/broken_pipe.h"

#include <pthread.h>
#include <signal.h>

namespace selvane::testkit {

void blockBrokenPipeInThisThread() {
  sigset_t pipe;
  sigemptyset(&pipe);
  sigaddset(&pipe, SIGPIPE);
  pthread_sigmask(SIG_BLOCK, &pipe, nullptr);
}

}  // namespace selvane::testkit
