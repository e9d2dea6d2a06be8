#include "dsp/nco.h"

#include <algorithm>
#include <cmath>

#include "dsp/simd.h"

#if defined(__x86_64__)
#include <immintrin.h>
#endif

namespace selvane::dsp {

double splitRound(double& dst, double x) {
  double r = std::floor(x + 0.5);
  dst = x - r;
  return r;
}

namespace {
inline void advance(double& phase, double step) {
  phase += step;
  if (phase >= 0.5)
    phase -= 1.0;
  else if (phase < -0.5)
    phase += 1.0;
}

void mixPortable(double& phase, double step, const std::complex<float>* in, std::complex<float>* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * phase;
    float c = static_cast<float>(std::cos(a));
    float s = static_cast<float>(std::sin(a));
    float x = in[i].real(), y = in[i].imag();
    out[i] = {x * c - y * s, x * s + y * c};
    advance(phase, step);
  }
}

#if defined(__x86_64__)
// Samples handled per exactly computed set of start phasors. Between anchors four phasors (for
// samples k, k+1, k+2, k+3) advance by the double rotation e^(j*2*pi*4*step); after 256 rotations
// their error is around 1e-13, far below the float rounding of the result.
constexpr size_t kSegment = 1024;

__attribute__((target("avx2,fma"))) void mixSegmentAvx2(double phase, double step, const std::complex<float>* in,
                                                      std::complex<float>* out, size_t n) {
  alignas(32) double re[4], im[4];
  for (int l = 0; l < 4; ++l) {
    const double a = 2.0 * M_PI * (phase + l * step);
    re[l] = std::cos(a);
    im[l] = std::sin(a);
  }
  const double wa = 2.0 * M_PI * 4.0 * step;
  const __m256d wr = _mm256_set1_pd(std::cos(wa));
  const __m256d wi = _mm256_set1_pd(std::sin(wa));
  __m256d pr = _mm256_load_pd(re);
  __m256d pi = _mm256_load_pd(im);
  const float* x = reinterpret_cast<const float*>(in);
  float* y = reinterpret_cast<float*>(out);
  size_t k = 0;
  for (; k + 4 <= n; k += 4) {
    const __m128 c4 = _mm256_cvtpd_ps(pr);
    const __m128 s4 = _mm256_cvtpd_ps(pi);
    const __m256 cc = _mm256_set_m128(_mm_unpackhi_ps(c4, c4), _mm_unpacklo_ps(c4, c4));
    const __m256 ss = _mm256_set_m128(_mm_unpackhi_ps(s4, s4), _mm_unpacklo_ps(s4, s4));
    const __m256 v = _mm256_loadu_ps(x + 2 * k);         // x0 y0 x1 y1 ...
    const __m256 vs = _mm256_permute_ps(v, 0xB1);        // y0 x0 y1 x1 ...
    // even lanes x*c - y*s, odd lanes y*c + x*s
    _mm256_storeu_ps(y + 2 * k, _mm256_fmaddsub_ps(v, cc, _mm256_mul_ps(vs, ss)));
    const __m256d nr = _mm256_fmsub_pd(pr, wr, _mm256_mul_pd(pi, wi));
    pi = _mm256_fmadd_pd(pr, wi, _mm256_mul_pd(pi, wr));
    pr = nr;
  }
  if (k < n) {
    _mm256_store_pd(re, pr);
    _mm256_store_pd(im, pi);
    for (size_t l = 0; k < n; ++k, ++l) {
      const float c = static_cast<float>(re[l]), s = static_cast<float>(im[l]);
      const float a = in[k].real(), b = in[k].imag();
      out[k] = {a * c - b * s, a * s + b * c};
    }
  }
}
#endif
}  // namespace

void Nco::generate(std::complex<float>* out, size_t n) {
  for (size_t i = 0; i < n; ++i) {
    double a = 2.0 * M_PI * phase;
    out[i] = {static_cast<float>(std::cos(a)), static_cast<float>(std::sin(a))};
    advance(phase, step);
  }
}

void Nco::mix(const std::complex<float>* in, std::complex<float>* out, size_t n) {
#if defined(__x86_64__)
  if (simdKernelsActive()) {
    for (size_t pos = 0; pos < n;) {
      const size_t m = std::min(kSegment, n - pos);
      mixSegmentAvx2(phase, step, in + pos, out + pos, m);
      // The phase itself still advances sample by sample, exactly as in the portable path.
      for (size_t i = 0; i < m; ++i) advance(phase, step);
      pos += m;
    }
    return;
  }
#endif
  mixPortable(phase, step, in, out, n);
}

}  // namespace selvane::dsp
