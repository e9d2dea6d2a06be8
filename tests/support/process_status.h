#pragma once
// Figures of this process from /proc/self/status, for memory checks in tests and benchmarks.

namespace selvane::testkit {

// The value of a kB line such as "VmRSS:" or "VmHWM:"; -1 when the line is missing.
long processStatusKb(const char* key);

}  // namespace selvane::testkit
