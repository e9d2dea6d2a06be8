#pragma once
// Run-time choice of the vector kernels (AVX2 + FMA on x86-64) for the FIR dot product and the
// oscillator mix. The portable kernels stay as the reference and the fallback.

namespace selvane::dsp {

// True when the CPU has AVX2 and FMA and the vector kernels have not been switched off.
bool simdKernelsActive();

// Switches the vector kernels off (false) or back on where the CPU has them (true); lets tests
// compare both paths on one machine. Not for use while other threads process samples.
void setSimdKernelsAllowed(bool allowed);

}  // namespace selvane::dsp
