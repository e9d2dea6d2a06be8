#include <gtest/gtest.h>

#include <sys/mman.h>

#include <csignal>
#include <cstdlib>
#include <string>

#include "platform/crash_filter.h"

using namespace selvane::platform;

TEST(CrashFilter, LineFormatAndCodes) {
  char buf[388];
  size_t n = formatCrashLine(buf, sizeof buf, kCodeAccessViolation, "/opt/x/libfoo.so", 0x1a2b);
  EXPECT_EQ(std::string(buf, n), "selvane: fatal exception 0xC0000005 at /opt/x/libfoo.so+0x1a2b\n");
  n = formatCrashLine(buf, sizeof buf, 0x5, "?", 0);
  EXPECT_EQ(std::string(buf, n), "selvane: fatal exception 0x00000005 at ?+0x0\n");
  char tiny[10];
  n = formatCrashLine(tiny, sizeof tiny, 1, "m", 1);
  EXPECT_EQ(n, 9u);
  EXPECT_EQ(faultCodeForSignal(SIGSEGV), kCodeAccessViolation);
  EXPECT_EQ(faultCodeForSignal(SIGBUS), kCodeAccessViolation);
  EXPECT_EQ(faultCodeForSignal(SIGILL), kCodeIllegalInstruction);
  EXPECT_EQ(faultCodeForSignal(SIGFPE), kCodeIntegerDivideByZero);
}

// The real handler in a child process: one line, then death by the same signal.
TEST(CrashFilterDeathTest, ReportsAndDiesBySignal) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  EXPECT_EXIT(
      {
        installCrashFilter();
        // A protected page rather than a null pointer: a real fault, not undefined behaviour
        // that a sanitizer build would report first.
        void* page = mmap(nullptr, 4096, PROT_NONE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        *static_cast<volatile int*>(page) = 1;
      },
      testing::KilledBySignal(SIGSEGV), "selvane: fatal exception 0xC0000005 at .*test_platform\\+0x[0-9a-f]+");
  EXPECT_EXIT(
      {
        installCrashFilter();
        std::abort();
      },
      testing::KilledBySignal(SIGABRT), "selvane: fatal exception 0x40000015 at .*\\+0x");
}
