#pragma once
// Runs a piece of foreign code (a plugin's query) so that a hardware fault or a C++ exception
// inside it becomes an error code instead of ending the process. For the duration of the call
// handlers for SIGSEGV, SIGBUS, SIGILL and SIGFPE are installed on an alternate stack; the
// previous handlers are restored afterwards, and a fault on any other thread meanwhile is passed
// to them. Objects created inside the guarded function are not destroyed when it faults, so it
// should hold nothing that needs cleaning up at the points where foreign code can fault.
#include <cstdint>

namespace selvane::platform {

// Runs fn(arg). True when it returned normally; false with code set to the fault code of the
// crash filter (kCodeAccessViolation, kCodeIllegalInstruction, kCodeIntegerDivideByZero) or
// kCodeCppException. Calls are serialised process-wide; a nested call on the same thread runs
// unguarded of its own but stays inside the outer guard.
bool runGuarded(void (*fn)(void*), void* arg, uint32_t& code);

}  // namespace selvane::platform
