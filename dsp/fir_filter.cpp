/*
 * Runs a real-tap FIR over complex samples in double precision, with optional decimation. Each
 * call places the saved history, taps - 1 samples widened to interleaved doubles, ahead of the new
 * block in work_. Each output is a dot product of pairTaps_, the reversed taps with each one
 * doubled, against a window of work_. Kernels are picked from simdLevel at each call; without
 * decimation, block kernels compute 8 or 16 consecutive outputs per pass over the taps. phase_
 * carries the decimation position from one call to the next.
 */
#include "dsp/fir_filter.h"

#include <algorithm>

#include "dsp/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace selvane::dsp {

namespace {
// A GCC vector of two doubles: operators act per lane, and a scalar operand is broadcast to both
// lanes.
typedef double v2d __attribute__((vector_size(16)));

std::complex<float> firDotPortable(const double* taps, const std::complex<float>* x, size_t count) {
  // A complex sample is a pair of doubles in one vector register; four partial sums keep the
  // adder pipeline busy. Everything stays in double.
  v2d a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
  // std::complex<float> is laid out as two floats, real first, so sample k is f[2k] and f[2k + 1].
  const float* f = reinterpret_cast<const float*>(x);
  size_t k = 0;
  // Example: count 11 runs the four-way loop for k = 0 and 4 (eight samples) and the single loop
  // for the last three.
  for (; k + 4 <= count; k += 4) {
    v2d s0 = {f[2 * k], f[2 * k + 1]};
    v2d s1 = {f[2 * k + 2], f[2 * k + 3]};
    v2d s2 = {f[2 * k + 4], f[2 * k + 5]};
    v2d s3 = {f[2 * k + 6], f[2 * k + 7]};
    a0 += taps[k] * s0;
    a1 += taps[k + 1] * s1;
    a2 += taps[k + 2] * s2;
    a3 += taps[k + 3] * s3;
  }
  for (; k < count; ++k) {
    v2d s = {f[2 * k], f[2 * k + 1]};
    a0 += taps[k] * s;
  }
  // Rounding to float happens only here, after every product has been summed in double.
  v2d acc = (a0 + a1) + (a2 + a3);
  return {static_cast<float>(acc[0]), static_cast<float>(acc[1])};
}

#if defined(__x86_64__)
// Two complex samples per 256-bit register, widened to double; each tap is duplicated across
// its sample's real and imaginary lanes. Four accumulators cover the FMA latency.
__attribute__((target("avx2,fma"))) std::complex<float> firDotAvx2(const double* taps,
                                                                 const std::complex<float>* x,
                                                                 size_t count) {
  const float* f = reinterpret_cast<const float*>(x);
  __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
  __m256d a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
  size_t k = 0;
  for (; k + 8 <= count; k += 8) {
    const __m256d t0 = _mm256_loadu_pd(taps + k);
    const __m256d t1 = _mm256_loadu_pd(taps + k + 4);
    // _mm_loadu_ps takes two complex samples and cvtps_pd widens them to (re0, im0, re1, im1).
    // Permute 0x50 picks lanes 0,0,1,1 of the tap vector, pairing tap k with sample k's two parts
    // and tap k+1 with sample k+1's; 0xFA picks lanes 2,2,3,3 for the next two samples.
    a0 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t0, 0x50), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k)), a0);
    a1 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t0, 0xFA), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 4)), a1);
    a2 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t1, 0x50), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 8)), a2);
    a3 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t1, 0xFA), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 12)), a3);
  }
  for (; k + 2 <= count; k += 2) {
    // _mm256_set_pd lists the highest lane first, so the lanes are taps[k], taps[k], taps[k+1],
    // taps[k+1], matching (re, im) of samples k and k+1.
    const __m256d t = _mm256_set_pd(taps[k + 1], taps[k + 1], taps[k], taps[k]);
    a0 = _mm256_fmadd_pd(t, _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k)), a0);
  }
  const __m256d acc = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  // Lanes hold (re, im) of even and odd taps; fold the two halves.
  __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
  if (k < count) {
    // A 64-bit load reads exactly one complex sample, so the odd last sample is handled without
    // reading past the array. Example: count 11 takes 8 samples in the main loop, 2 in the pair
    // loop and this one.
    const __m128d s = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f + 2 * k))));
    sum = _mm_fmadd_pd(_mm_set1_pd(taps[k]), s, sum);
  }
  return {static_cast<float>(_mm_cvtsd_f64(sum)), static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)))};
}

// Samples already in double: one 256-bit load covers two complex samples and their taps, so the
// inner loop is loads and FMAs only.
__attribute__((target("avx2,fma"))) std::complex<float> firDotPairsAvx2(const double* t, const double* x,
                                                                      size_t count) {
  __m256d a0 = _mm256_setzero_pd(), a1 = _mm256_setzero_pd();
  __m256d a2 = _mm256_setzero_pd(), a3 = _mm256_setzero_pd();
  // Taps and samples are interleaved the same way, so a lane-wise multiply gives tap * re and tap
  // * im together.
  const size_t m = 2 * count;  // doubles
  size_t k = 0;
  for (; k + 16 <= m; k += 16) {
    a0 = _mm256_fmadd_pd(_mm256_loadu_pd(t + k), _mm256_loadu_pd(x + k), a0);
    a1 = _mm256_fmadd_pd(_mm256_loadu_pd(t + k + 4), _mm256_loadu_pd(x + k + 4), a1);
    a2 = _mm256_fmadd_pd(_mm256_loadu_pd(t + k + 8), _mm256_loadu_pd(x + k + 8), a2);
    a3 = _mm256_fmadd_pd(_mm256_loadu_pd(t + k + 12), _mm256_loadu_pd(x + k + 12), a3);
  }
  for (; k + 4 <= m; k += 4) a0 = _mm256_fmadd_pd(_mm256_loadu_pd(t + k), _mm256_loadu_pd(x + k), a0);
  const __m256d acc = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
  // m is even, so after the four-double loop at most two doubles, one sample, remain. Example:
  // count 11 gives m = 22; the main loop covers 0..15, the next loop 16..19, and this 128-bit FMA
  // covers 20..21.
  if (k < m) sum = _mm_fmadd_pd(_mm_loadu_pd(t + k), _mm_loadu_pd(x + k), sum);
  return {static_cast<float>(_mm_cvtsd_f64(sum)), static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)))};
}

// Even lanes hold real parts, odd lanes imaginary parts. (Summed through memory: GCC 12 warns
// about its own 512-to-256-bit extract intrinsics.)
__attribute__((target("avx512f"))) inline std::complex<float> sumPairs(__m512d acc) {
  alignas(64) double v[8];
  // Even indices are real partial sums and odd indices imaginary ones; v is aligned to 64 bytes as
  // _mm512_store_pd requires.
  _mm512_store_pd(v, acc);
  return {static_cast<float>((v[0] + v[2]) + (v[4] + v[6])), static_cast<float>((v[1] + v[3]) + (v[5] + v[7]))};
}

__attribute__((target("avx512f"))) std::complex<float> firDotPairsAvx512(const double* t, const double* x,
                                                                       size_t count) {
  __m512d a0 = _mm512_setzero_pd(), a1 = _mm512_setzero_pd();
  __m512d a2 = _mm512_setzero_pd(), a3 = _mm512_setzero_pd();
  const size_t m = 2 * count;
  size_t k = 0;
  for (; k + 32 <= m; k += 32) {
    a0 = _mm512_fmadd_pd(_mm512_loadu_pd(t + k), _mm512_loadu_pd(x + k), a0);
    a1 = _mm512_fmadd_pd(_mm512_loadu_pd(t + k + 8), _mm512_loadu_pd(x + k + 8), a1);
    a2 = _mm512_fmadd_pd(_mm512_loadu_pd(t + k + 16), _mm512_loadu_pd(x + k + 16), a2);
    a3 = _mm512_fmadd_pd(_mm512_loadu_pd(t + k + 24), _mm512_loadu_pd(x + k + 24), a3);
  }
  for (; k + 8 <= m; k += 8) a0 = _mm512_fmadd_pd(_mm512_loadu_pd(t + k), _mm512_loadu_pd(x + k), a0);
  if (k < m) {
    // The remainder is 0, 2, 4 or 6 doubles. Example: count 11 gives m = 22; the eight-double loop
    // stops at 16, and a mask of six low bits loads the last six lanes. Masked-off lanes load as
    // zero and add nothing, and nothing is read past m.
    const __mmask8 mask = static_cast<__mmask8>((1u << (m - k)) - 1);
    a1 = _mm512_fmadd_pd(_mm512_maskz_loadu_pd(mask, t + k), _mm512_maskz_loadu_pd(mask, x + k), a1);
  }
  return sumPairs(_mm512_add_pd(_mm512_add_pd(a0, a1), _mm512_add_pd(a2, a3)));
}

// B consecutive outputs at once (decimation 1): each tap vector is loaded once for all of them,
// so there is little more than one load per multiply-add, and the B sums are independent FMA
// chains. AVX-512 has registers for 16 sums, AVX2 for 8.
template <int B>
__attribute__((target("avx512f"))) void firBlockAvx512(const double* t, const double* x, size_t count,
                                                     std::complex<float>* out) {
  __m512d a[B];
  for (auto& v : a) v = _mm512_setzero_pd();
  const size_t m = 2 * count;
  size_t k = 0;
  for (; k + 8 <= m; k += 8) {
    const __m512d tv = _mm512_loadu_pd(t + k);
    // Output s uses the window one sample later than output s - 1, hence the offset 2 * s; one tap
    // load feeds all B accumulators. The call reads count + B - 1 samples from x.
    for (int s = 0; s < B; ++s) a[s] = _mm512_fmadd_pd(tv, _mm512_loadu_pd(x + k + 2 * s), a[s]);
  }
  if (k < m) {
    const __mmask8 mask = static_cast<__mmask8>((1u << (m - k)) - 1);
    const __m512d tv = _mm512_maskz_loadu_pd(mask, t + k);
    for (int s = 0; s < B; ++s) a[s] = _mm512_fmadd_pd(tv, _mm512_maskz_loadu_pd(mask, x + k + 2 * s), a[s]);
  }
  for (int s = 0; s < B; ++s) out[s] = sumPairs(a[s]);
}

__attribute__((target("avx2,fma"))) void firBlock8Avx2(const double* t, const double* x, size_t count,
                                                     std::complex<float>* out) {
  __m256d a[8];
  for (auto& v : a) v = _mm256_setzero_pd();
  const size_t m = 2 * count;
  size_t k = 0;
  // Each step covers two taps. The 0 or 2 doubles left over are added per output after its two
  // halves are folded.
  for (; k + 4 <= m; k += 4) {
    const __m256d tv = _mm256_loadu_pd(t + k);
    for (int s = 0; s < 8; ++s) a[s] = _mm256_fmadd_pd(tv, _mm256_loadu_pd(x + k + 2 * s), a[s]);
  }
  for (int s = 0; s < 8; ++s) {
    __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(a[s]), _mm256_extractf128_pd(a[s], 1));
    if (k < m) sum = _mm_fmadd_pd(_mm_loadu_pd(t + k), _mm_loadu_pd(x + k + 2 * s), sum);
    out[s] = {static_cast<float>(_mm_cvtsd_f64(sum)), static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)))};
  }
}
#endif

std::complex<float> firDotPairsPortable(const double* t, const double* x, size_t count) {
  v2d a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
  size_t k = 0;
  auto ld = [](const double* p) {
    v2d v;
    // A memcpy load does not need the 16-byte alignment the vector type asks for; x can be offset
    // by any whole number of samples.
    __builtin_memcpy(&v, p, sizeof v);
    return v;
  };
  for (; k + 4 <= count; k += 4) {
    a0 += ld(t + 2 * k) * ld(x + 2 * k);
    a1 += ld(t + 2 * k + 2) * ld(x + 2 * k + 2);
    a2 += ld(t + 2 * k + 4) * ld(x + 2 * k + 4);
    a3 += ld(t + 2 * k + 6) * ld(x + 2 * k + 6);
  }
  for (; k < count; ++k) a0 += ld(t + 2 * k) * ld(x + 2 * k);
  v2d acc = (a0 + a1) + (a2 + a3);
  return {static_cast<float>(acc[0]), static_cast<float>(acc[1])};
}

using PairKernel = std::complex<float> (*)(const double*, const double*, size_t);
using BlockKernel = void (*)(const double*, const double*, size_t, std::complex<float>*);
constexpr size_t kBlockAvx512 = 16;
constexpr size_t kBlockAvx2 = 8;

// Returns 8 for any level other than AVX-512; without a block kernel this size is never used.
size_t blockSize() { return simdLevel() == SimdLevel::kAvx512 ? kBlockAvx512 : kBlockAvx2; }

BlockKernel blockKernel() {
#if defined(__x86_64__)
  switch (simdLevel()) {
    case SimdLevel::kAvx512:
      return firBlockAvx512<kBlockAvx512>;
    case SimdLevel::kAvx2:
      return firBlock8Avx2;
    default:
      break;
  }
#endif
  // With no block kernel, process computes every output with the pair kernel.
  return nullptr;
}

PairKernel pairKernel() {
#if defined(__x86_64__)
  switch (simdLevel()) {
    case SimdLevel::kAvx512:
      return firDotPairsAvx512;
    case SimdLevel::kAvx2:
      return firDotPairsAvx2;
    default:
      break;
  }
#endif
  // Always returns a kernel, so the caller can call the result without checking it.
  return firDotPairsPortable;
}
}  // namespace

std::complex<float> firDot(const double* taps, const std::complex<float>* x, size_t count) {
#if defined(__x86_64__)
  // The samples stay float in memory and are widened inside the kernel; the choice depends only on
  // simdKernelsActive.
  if (simdKernelsActive()) return firDotAvx2(taps, x, count);
#endif
  return firDotPortable(taps, x, count);
}

std::complex<float> firDotPairs(const double* pairTaps, const double* x, size_t count) {
  return pairKernel()(pairTaps, x, count);
}

FirFilter::FirFilter(std::vector<float> taps, uint64_t decimation)
    : taps_(std::move(taps)), decimation_(std::max<uint64_t>(1, decimation)) {
  if (taps_.size() > 1) history_.assign(2 * (taps_.size() - 1), 0.0);
  pairTaps_.reserve(2 * taps_.size());
  // Reversed so pairTaps_[0] multiplies the oldest sample in the window. Example: taps {a, b, c}
  // give pairTaps_ c, c, b, b, a, a and four doubles of history.
  for (auto it = taps_.rbegin(); it != taps_.rend(); ++it) {
    pairTaps_.push_back(*it);
    pairTaps_.push_back(*it);
  }
}

void FirFilter::reset() {
  std::fill(history_.begin(), history_.end(), 0.0);
  // Phase 0 makes the next output fall on the first input of the next call.
  phase_ = 0;
}

size_t FirFilter::process(const std::complex<float>* in, size_t n, std::complex<float>* out) {
  if (n == 0) return 0;
  // h is taps - 1 samples, so output i's window is work samples i .. i + h, ending at input i.
  const size_t h = history_.size() / 2;
  const size_t ntaps = taps_.size();
  // work_ only grows, so a steady block size allocates just once.
  if (work_.size() < 2 * (h + n)) work_.resize(2 * (h + n));
  std::copy(history_.begin(), history_.end(), work_.begin());
  const float* f = reinterpret_cast<const float*>(in);
  double* w = work_.data() + 2 * h;
  for (size_t k = 0; k < 2 * n; ++k) w[k] = f[k];
  const PairKernel dot = pairKernel();
  size_t written = 0;
  if (decimation_ == 1 && ntaps) {
    size_t i = 0;
    if (const BlockKernel block = blockKernel()) {
      const size_t b = blockSize();
      // The loop runs while a whole block fits, so the last window read ends at input n - 1.
      // Example: n 20 with blocks of 8 covers outputs 0..15, and the scalar loop does 16..19.
      for (; i + b <= n; i += b) block(pairTaps_.data(), work_.data() + 2 * i, ntaps, out + i);
    }
    for (; i < n; ++i) out[i] = dot(pairTaps_.data(), work_.data() + 2 * i, ntaps);
    // Saves the newest h samples. When h exceeds n, part of the old history is carried over, which
    // keeps the stream continuous.
    std::copy(work_.begin() + static_cast<ptrdiff_t>(2 * n), work_.begin() + static_cast<ptrdiff_t>(2 * (n + h)),
              history_.begin());
    return n;
  }
  // Outputs fall on the inputs where the phase is 0; jump straight from one to the next.
  for (uint64_t i = phase_ == 0 ? 0 : decimation_ - phase_; i < n; i += decimation_) {
    // Newest sample is work[h + i]; the oldest used one is work[h + i - (ntaps - 1)] = work[i].
    out[written++] = ntaps ? dot(pairTaps_.data(), work_.data() + 2 * i, ntaps) : std::complex<float>{};
    // Stops once fewer than a full decimation step of inputs remains, so i + decimation never
    // passes n or wraps.
    if (n - i <= decimation_) break;  // also keeps a huge decimation from wrapping i
  }
  // phase + n modulo the decimation, without overflowing for any decimation.
  const uint64_t r = n % decimation_;
  // Example: decimation 4, phase 1, n 10 gives r 2; 1 < 2, so phase becomes 3, and the next call's
  // first output lands at index 4 - 3 = 1.
  phase_ = phase_ >= decimation_ - r ? phase_ - (decimation_ - r) : phase_ + r;
  if (h) std::copy(work_.begin() + static_cast<ptrdiff_t>(2 * n), work_.begin() + static_cast<ptrdiff_t>(2 * (n + h)), history_.begin());
  return written;
}

}  // namespace selvane::dsp
