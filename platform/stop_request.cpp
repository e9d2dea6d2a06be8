/*
 * The handlers only set a sig_atomic_t flag, and the program polls it through stopRequested.
 */
#include "platform/stop_request.h"

#include <csignal>
#include <initializer_list>

namespace selvane::platform {
namespace {

volatile std::sig_atomic_t g_stopRequested = 0;

extern "C" void onStopSignal(int) { g_stopRequested = 1; }

}  // namespace

void installStopRequestHandlers() {
  struct sigaction sa {};
  sa.sa_handler = onStopSignal;
  sigemptyset(&sa.sa_mask);
  // SA_RESTART resumes interrupted system calls, so a signal does nothing but set the flag.
  sa.sa_flags = SA_RESTART;
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) sigaction(sig, &sa, nullptr);
}

bool stopRequested() { return g_stopRequested != 0; }

}  // namespace selvane::platform
