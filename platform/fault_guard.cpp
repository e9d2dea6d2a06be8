#include "platform/fault_guard.h"

#include <setjmp.h>
#include <signal.h>

#include <cstdlib>
#include <mutex>

#include "platform/crash_filter.h"

namespace selvane::platform {

namespace {

constexpr int kGuardedSignals[] = {SIGSEGV, SIGBUS, SIGILL, SIGFPE};
constexpr int kSignalCount = sizeof kGuardedSignals / sizeof kGuardedSignals[0];

// The guarded thread's jump target; null on every other thread.
thread_local sigjmp_buf* volatile tJump = nullptr;

// Actions in force before the guard, for faults on other threads.
struct sigaction gPrevious[kSignalCount];

int slotOf(int sig) {
  for (int i = 0; i < kSignalCount; ++i)
    if (kGuardedSignals[i] == sig) return i;
  return -1;
}

void forwardToPrevious(int sig, siginfo_t* info, void* context) {
  int slot = slotOf(sig);
  if (slot < 0) return;
  const struct sigaction& prev = gPrevious[slot];
  if (prev.sa_flags & SA_SIGINFO) {
    if (prev.sa_sigaction) prev.sa_sigaction(sig, info, context);
    return;
  }
  if (prev.sa_handler == SIG_IGN) return;
  if (prev.sa_handler == SIG_DFL) {
    // Let the fault end the process the way it would have without the guard.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    sigaction(sig, &dfl, nullptr);
    raise(sig);
    return;
  }
  prev.sa_handler(sig);
}

void onFault(int sig, siginfo_t* info, void* context) {
  if (sigjmp_buf* jump = tJump) {
    tJump = nullptr;
    siglongjmp(*jump, sig);
  }
  forwardToPrevious(sig, info, context);
}

std::mutex& guardMutex() {
  static std::mutex m;
  return m;
}

// Plain call in its own frame, so the C++ exception boundary sits between the foreign code and
// the jump buffer.
bool callCatching(void (*fn)(void*), void* arg, uint32_t& code) {
  try {
    fn(arg);
    return true;
  } catch (...) {
    code = kCodeCppException;
    return false;
  }
}

}  // namespace

bool runGuarded(void (*fn)(void*), void* arg, uint32_t& code) {
  code = 0;
  if (tJump) return callCatching(fn, arg, code);  // already inside a guard on this thread
  std::lock_guard<std::mutex> lock(guardMutex());

  // An alternate stack of our own unless the thread already has one, so that a stack overflow
  // in foreign code can still be caught.
  static thread_local char altStack[64 * 1024];
  stack_t oldStack{};
  bool ownStack = false;
  if (sigaltstack(nullptr, &oldStack) == 0 && (oldStack.ss_flags & SS_DISABLE)) {
    stack_t ss{};
    ss.ss_sp = altStack;
    ss.ss_size = sizeof altStack;
    ownStack = sigaltstack(&ss, nullptr) == 0;
  }

  struct sigaction sa {};
  sa.sa_sigaction = onFault;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &sa, &gPrevious[i]);

  sigjmp_buf jump;
  volatile bool ok = false;
  int sig = sigsetjmp(jump, 1);
  if (sig == 0) {
    tJump = &jump;
    ok = callCatching(fn, arg, code);
    tJump = nullptr;
  } else {
    code = faultCodeForSignal(sig);
    ok = false;
  }

  for (int i = 0; i < kSignalCount; ++i) sigaction(kGuardedSignals[i], &gPrevious[i], nullptr);
  if (ownStack) {
    stack_t off{};
    off.ss_flags = SS_DISABLE;
    sigaltstack(&off, nullptr);
  }
  return ok;
}

}  // namespace selvane::platform
