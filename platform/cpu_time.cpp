/*
 * Reads the calling thread's or the whole process's CPU clock as seconds.
 */
#include "platform/cpu_time.h"

#include <time.h>

namespace selvane::platform {
namespace {

double clockSeconds(clockid_t id) {
  timespec ts{};
  // A failed clock read gives 0.0, not an error.
  if (clock_gettime(id, &ts) != 0) return 0.0;
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

}  // namespace

double threadCpuSeconds() { return clockSeconds(CLOCK_THREAD_CPUTIME_ID); }
double processCpuSeconds() { return clockSeconds(CLOCK_PROCESS_CPUTIME_ID); }

}  // namespace selvane::platform
