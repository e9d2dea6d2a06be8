// The fault guard: faults and exceptions inside the guarded call become codes, the handlers in
// force before are back afterwards, and a fault on another thread still reaches them.
#include "platform/fault_guard.h"

#include <gtest/gtest.h>
#include <setjmp.h>
#include <signal.h>

#include <atomic>
#include <stdexcept>
#include <thread>

#include "platform/crash_filter.h"

namespace selvane::platform {
namespace {

#if !defined(__SANITIZE_ADDRESS__) && !defined(__SANITIZE_THREAD__)

void writeNowhere(void*) {
  volatile int* volatile nowhere = nullptr;
  *nowhere = 1;
}
void divideByZero(void*) {
  volatile int seven = 7, zero = 0;
  volatile int r = seven / zero;
  (void)r;
}
void trap(void*) { __builtin_trap(); }
void throwSomething(void*) { throw std::runtime_error("plugin error"); }
void returnNormally(void* arg) { *static_cast<int*>(arg) = 42; }

TEST(FaultGuard, FaultsAndExceptionsBecomeCodes) {
  const struct {
    void (*fn)(void*);
    uint32_t code;
  } cases[] = {{writeNowhere, kCodeAccessViolation},
               {divideByZero, kCodeIntegerDivideByZero},
               {trap, kCodeIllegalInstruction},
               {throwSomething, kCodeCppException}};
  for (const auto& c : cases) {
    uint32_t code = 0;
    EXPECT_FALSE(runGuarded(c.fn, nullptr, code));
    EXPECT_EQ(code, c.code);
  }
  int value = 0;
  uint32_t code = 99;
  EXPECT_TRUE(runGuarded(returnNormally, &value, code));
  EXPECT_EQ(value, 42);
  EXPECT_EQ(code, 0u);
}

// The previous SIGSEGV handler of the test: recovers the thread that faulted on purpose.
thread_local sigjmp_buf* volatile tRecover = nullptr;
std::atomic<int> gPreviousHandlerCalls{0};
void previousHandler(int, siginfo_t*, void*) {
  ++gPreviousHandlerCalls;
  if (tRecover) siglongjmp(*tRecover, 1);
}

void faultOnAnotherThread(void*) {
  std::thread other([] {
    sigjmp_buf recover;
    if (sigsetjmp(recover, 1) == 0) {
      tRecover = &recover;
      writeNowhere(nullptr);
    }
    tRecover = nullptr;
  });
  other.join();
}

TEST(FaultGuard, RestoresPreviousHandlersAndForwardsOtherThreadsFaults) {
  struct sigaction mine {}, before {}, after {};
  mine.sa_sigaction = previousHandler;
  mine.sa_flags = SA_SIGINFO;
  sigemptyset(&mine.sa_mask);
  ASSERT_EQ(sigaction(SIGSEGV, &mine, &before), 0);

  uint32_t code = 0;
  gPreviousHandlerCalls = 0;
  EXPECT_TRUE(runGuarded(faultOnAnotherThread, nullptr, code));
  EXPECT_EQ(gPreviousHandlerCalls.load(), 1);

  EXPECT_FALSE(runGuarded(writeNowhere, nullptr, code));
  EXPECT_EQ(code, kCodeAccessViolation);
  EXPECT_EQ(gPreviousHandlerCalls.load(), 1);  // the guarded thread's fault stayed in the guard

  ASSERT_EQ(sigaction(SIGSEGV, nullptr, &after), 0);
  EXPECT_EQ(after.sa_sigaction, &previousHandler);
  sigaction(SIGSEGV, &before, nullptr);
}

#endif

}  // namespace
}  // namespace selvane::platform
