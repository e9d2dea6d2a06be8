#include "dsp/simd.h"

namespace selvane::dsp {

namespace {
bool detect() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  __builtin_cpu_init();
  return __builtin_cpu_supports("avx2") && __builtin_cpu_supports("fma");
#else
  return false;
#endif
}

bool gAllowed = true;
}  // namespace

bool simdKernelsActive() {
  static const bool hasKernels = detect();
  return hasKernels && gAllowed;
}

void setSimdKernelsAllowed(bool allowed) { gAllowed = allowed; }

}  // namespace selvane::dsp
