#include "dsp/fir_filter.h"

#include <algorithm>

namespace selvane::dsp {

namespace {
typedef double v2d __attribute__((vector_size(16)));
}

std::complex<float> firDot(const double* taps, const std::complex<float>* x, size_t count) {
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
  size_t written = 0;
  for (size_t i = 0; i < n; ++i) {
    if (phase_ == 0) {
      // Newest sample is work[h + i]; the oldest used one is work[h + i - (ntaps - 1)] = work[i].
      out[written++] = ntaps ? firDot(reversed_.data(), work_.data() + i, ntaps) : std::complex<float>{};
    }
    if (++phase_ >= decimation_) phase_ = 0;
  }
  if (h) std::copy(work_.begin() + static_cast<ptrdiff_t>(n), work_.begin() + static_cast<ptrdiff_t>(n + h), history_.begin());
  return written;
}

}  // namespace selvane::dsp
