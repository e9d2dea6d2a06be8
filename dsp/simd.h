#pragma once
// Run-time choice of the vector kernels for the FIR dot products and the oscillator mix. The
// portable kernels stay as the reference and the fallback.

namespace selvane::dsp {

enum class SimdLevel : int {
  kPortable = 0,
  kAvx2 = 1,    // x86-64 AVX2 + FMA
  kAvx512 = 2,  // x86-64 AVX-512F
};

// The best level the CPU offers, capped by limitSimdLevel.
SimdLevel simdLevel();
// The best level the CPU offers.
SimdLevel cpuSimdLevel();
// Caps the level in use; lets tests and benchmarks compare the paths on one machine. Not for use
// while other threads process samples.
void limitSimdLevel(SimdLevel max);

inline bool simdKernelsActive() { return simdLevel() >= SimdLevel::kAvx2; }
inline void setSimdKernelsAllowed(bool allowed) {
  limitSimdLevel(allowed ? SimdLevel::kAvx512 : SimdLevel::kPortable);
}

}  // namespace selvane::dsp
