#include "dsp/fir_filter.h"

#include <algorithm>

#include "dsp/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace selvane::dsp {

namespace {
typedef double v2d __attribute__((vector_size(16)));

std::complex<float> firDotPortable(const double* taps, const std::complex<float>* x, size_t count) {
  // A complex sample is a pair of doubles in one vector register; four partial sums keep the
  // adder pipeline busy. Everything stays in double.
  v2d a0 = {0, 0}, a1 = {0, 0}, a2 = {0, 0}, a3 = {0, 0};
  const float* f = reinterpret_cast<const float*>(x);
  size_t k = 0;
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
    a0 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t0, 0x50), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k)), a0);
    a1 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t0, 0xFA), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 4)), a1);
    a2 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t1, 0x50), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 8)), a2);
    a3 = _mm256_fmadd_pd(_mm256_permute4x64_pd(t1, 0xFA), _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k + 12)), a3);
  }
  for (; k + 2 <= count; k += 2) {
    const __m256d t = _mm256_set_pd(taps[k + 1], taps[k + 1], taps[k], taps[k]);
    a0 = _mm256_fmadd_pd(t, _mm256_cvtps_pd(_mm_loadu_ps(f + 2 * k)), a0);
  }
  const __m256d acc = _mm256_add_pd(_mm256_add_pd(a0, a1), _mm256_add_pd(a2, a3));
  // Lanes hold (re, im) of even and odd taps; fold the two halves.
  __m128d sum = _mm_add_pd(_mm256_castpd256_pd128(acc), _mm256_extractf128_pd(acc, 1));
  if (k < count) {
    const __m128d s = _mm_cvtps_pd(_mm_castpd_ps(_mm_load_sd(reinterpret_cast<const double*>(f + 2 * k))));
    sum = _mm_fmadd_pd(_mm_set1_pd(taps[k]), s, sum);
  }
  return {static_cast<float>(_mm_cvtsd_f64(sum)), static_cast<float>(_mm_cvtsd_f64(_mm_unpackhi_pd(sum, sum)))};
}
#endif
}  // namespace

std::complex<float> firDot(const double* taps, const std::complex<float>* x, size_t count) {
#if defined(__x86_64__)
  if (simdKernelsActive()) return firDotAvx2(taps, x, count);
#endif
  return firDotPortable(taps, x, count);
}

FirFilter::FirFilter(std::vector<float> taps, uint64_t decimation)
    : taps_(std::move(taps)), decimation_(std::max<uint64_t>(1, decimation)) {
  if (taps_.size() > 1) history_.assign(taps_.size() - 1, {0.0f, 0.0f});
  reversed_.assign(taps_.rbegin(), taps_.rend());
}

void FirFilter::reset() {
  std::fill(history_.begin(), history_.end(), std::complex<float>{0.0f, 0.0f});
  phase_ = 0;
}

size_t FirFilter::process(const std::complex<float>* in, size_t n, std::complex<float>* out) {
  if (n == 0) return 0;
  const size_t h = history_.size();
  const size_t ntaps = taps_.size();
  if (work_.size() < h + n) work_.resize(h + n);
  std::copy(history_.begin(), history_.end(), work_.begin());
  std::copy(in, in + n, work_.begin() + static_cast<ptrdiff_t>(h));
  const bool vector = simdKernelsActive();
  (void)vector;
  size_t written = 0;
  // Outputs fall on the inputs where the phase is 0; jump straight from one to the next.
  for (uint64_t i = phase_ == 0 ? 0 : decimation_ - phase_; i < n; i += decimation_) {
    // Newest sample is work[h + i]; the oldest used one is work[h + i - (ntaps - 1)] = work[i].
    if (ntaps == 0)
      out[written++] = std::complex<float>{};
#if defined(__x86_64__)
    else if (vector)
      out[written++] = firDotAvx2(reversed_.data(), work_.data() + i, ntaps);
#endif
    else
      out[written++] = firDotPortable(reversed_.data(), work_.data() + i, ntaps);
    if (n - i <= decimation_) break;  // also keeps a huge decimation from wrapping i
  }
  // phase + n modulo the decimation, without overflowing for any decimation.
  const uint64_t r = n % decimation_;
  phase_ = phase_ >= decimation_ - r ? phase_ - (decimation_ - r) : phase_ + r;
  if (h) std::copy(work_.begin() + static_cast<ptrdiff_t>(n), work_.begin() + static_cast<ptrdiff_t>(n + h), history_.begin());
  return written;
}

}  // namespace selvane::dsp
