#include "dsp/simd.h"

namespace selvane::dsp {

namespace {
SimdLevel detect() {
#if defined(__x86_64__) && (defined(__GNUC__) || defined(__clang__))
  // libgcc's feature bits include the OS check (XCR0) for the AVX and AVX-512 register state.
  __builtin_cpu_init();
  if (!__builtin_cpu_supports("avx2") || !__builtin_cpu_supports("fma")) return SimdLevel::kPortable;
  if (__builtin_cpu_supports("avx512f")) return SimdLevel::kAvx512;
  return SimdLevel::kAvx2;
#else
  return SimdLevel::kPortable;
#endif
}

SimdLevel gLimit = SimdLevel::kAvx512;
}  // namespace

SimdLevel cpuSimdLevel() {
  static const SimdLevel level = detect();
  return level;
}

SimdLevel simdLevel() {
  const SimdLevel cpu = cpuSimdLevel();
  return cpu < gLimit ? cpu : gLimit;
}

void limitSimdLevel(SimdLevel max) { gLimit = max; }

}  // namespace selvane::dsp
