#pragma once
// Last-chance report for faults nothing else handles: one line on standard error naming the
// fault code and the module offset, then the process dies by the signal as usual.
#include <cstddef>
#include <cstdint>

namespace selvane::platform {

// Fault codes in the form the report has always used (Windows exception codes).
constexpr uint32_t kCodeAccessViolation = 0xC0000005u;      // SIGSEGV, SIGBUS
constexpr uint32_t kCodeIllegalInstruction = 0xC000001Du;   // SIGILL
constexpr uint32_t kCodeIntegerDivideByZero = 0xC0000094u;  // SIGFPE
constexpr uint32_t kCodeFatalAppExit = 0x40000015u;         // SIGABRT
constexpr uint32_t kCodeCppException = 0xE06D7363u;         // an escaped C++ exception

uint32_t faultCodeForSignal(int sig);

// Formats "selvane: fatal exception 0x%08lX at %s+0x%llx\n" into buf without allocating;
// returns the length (truncated to size - 1).
size_t formatCrashLine(char* buf, size_t size, uint32_t code, const char* module, uint64_t offset);

// Installs the handlers (SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT) on an alternate stack.
void installCrashFilter();

}  // namespace selvane::platform
