/*
 * Writes one line to stderr naming the fault and the code location when a fatal signal arrives,
 * then lets the signal end the process as usual. installCrashFilter sets up an alternate stack and
 * one handler for five signals. onFatalSignal takes the faulting address, maps it to a loaded
 * module and offset with dladdr, and formats the line through Writer into a fixed buffer.
 */
#include "platform/crash_filter.h"

#include <dlfcn.h>
#include <signal.h>
#include <ucontext.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <initializer_list>

namespace selvane::platform {

uint32_t faultCodeForSignal(int sig) {
  switch (sig) {
    case SIGSEGV:
    case SIGBUS:
      return kCodeAccessViolation;
    case SIGILL:
      return kCodeIllegalInstruction;
    case SIGFPE:
      return kCodeIntegerDivideByZero;
    default:
      return kCodeFatalAppExit;
  }
}

namespace {

struct Writer {
  char* buf;
  size_t size;
  size_t len = 0;
  void put(char c) {
    // One byte is always kept for the terminator that formatCrashLine writes, and characters
    // beyond that are dropped.
    if (len + 1 < size) buf[len++] = c;
  }
  void str(const char* s) {
    while (*s) put(*s++);
  }
  void hex(uint64_t v, int minDigits) {
    char tmp[16];
    int n = 0;
    // Digits are collected lowest first, padded with zeros, then written in reverse. For example,
    // 0x1A with minDigits 8 gives 0000001A.
    do {
      tmp[n++] = "0123456789ABCDEF"[v & 15];
      v >>= 4;
    } while (v && n < 16);
    while (n < minDigits) tmp[n++] = '0';
    while (n) put(tmp[--n]);
  }
  void hexLower(uint64_t v) {
    char tmp[16];
    int n = 0;
    do {
      tmp[n++] = "0123456789abcdef"[v & 15];
      v >>= 4;
    } while (v && n < 16);
    while (n) put(tmp[--n]);
  }
};

void onFatalSignal(int sig, siginfo_t* info, void* context) {
  uint64_t address = 0;
#if defined(__x86_64__)
  // On x86-64 the interrupted instruction pointer is used. Otherwise, or when it is 0, si_addr is
  // taken instead.
  if (context) address = static_cast<uint64_t>(static_cast<ucontext_t*>(context)->uc_mcontext.gregs[REG_RIP]);
#else
  (void)context;
#endif
  if (address == 0 && info) address = reinterpret_cast<uint64_t>(info->si_addr);
  const char* module = "?";
  uint64_t offset = 0;
  Dl_info dl{};
  if (address && dladdr(reinterpret_cast<void*>(address), &dl) && dl.dli_fname && dl.dli_fbase) {
    module = dl.dli_fname;
    // For example, address 0x7f0000001234 in a module loaded at 0x7f0000000000 gives offset
    // 0x1234.
    offset = address - reinterpret_cast<uint64_t>(dl.dli_fbase);
  }
  char line[388];
  size_t n = formatCrashLine(line, sizeof line, faultCodeForSignal(sig), module, offset);
  if (n > 0) {
    ssize_t ignored = ::write(STDERR_FILENO, line, n);
    (void)ignored;
  }
  // Hand the signal back to the system's default handling so the process ends as it would have.
  struct sigaction dfl {};
  dfl.sa_handler = SIG_DFL;
  sigemptyset(&dfl.sa_mask);
  // Restoring SIG_DFL before raise makes the re-raised signal take its default action instead of
  // entering this handler again.
  sigaction(sig, &dfl, nullptr);
  raise(sig);
}

}  // namespace

size_t formatCrashLine(char* buf, size_t size, uint32_t code, const char* module, uint64_t offset) {
  if (!buf || size == 0) return 0;
  Writer w{buf, size};
  w.str("selvane: fatal exception 0x");
  w.hex(code, 8);
  w.str(" at ");
  w.str(module ? module : "?");
  w.str("+0x");
  w.hexLower(offset);
  w.put('\n');
  buf[w.len] = '\0';
  return w.len;
}

void installCrashFilter() {
  // With SA_ONSTACK the handler runs on this stack, so it can still run when the thread's own
  // stack is exhausted.
  static char altStack[64 * 1024];
  stack_t ss{};
  ss.ss_sp = altStack;
  ss.ss_size = sizeof altStack;
  sigaltstack(&ss, nullptr);
  // Resolve dladdr's lazy bindings now, not inside the handler.
  Dl_info warm{};
  dladdr(reinterpret_cast<void*>(&installCrashFilter), &warm);
  struct sigaction sa {};
  sa.sa_sigaction = onFatalSignal;
  sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
  sigemptyset(&sa.sa_mask);
  // SIGABRT has no case of its own and maps to kCodeFatalAppExit.
  for (int sig : {SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGABRT}) sigaction(sig, &sa, nullptr);
}

}  // namespace selvane::platform
