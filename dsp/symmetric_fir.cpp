#include "dsp/symmetric_fir.h"

#include <algorithm>

namespace selvane::dsp {

namespace {

typedef double v8d __attribute__((vector_size(64)));
typedef double v8du __attribute__((vector_size(64), aligned(8)));

#define SELVANE_LOAD8(p) (*reinterpret_cast<const v8du*>(p))

// All outputs of a block from the work buffer w (history then input, as interleaved doubles).
// Output i: sum over k < half of tap[k] * (x[i + k] + x[i + h - k]), then + centre * x[i + half],
// accumulated in that order. Sixteen (then four) outputs run side by side, four complex outputs per vector,
// so each lane does exactly the scalar tail's arithmetic: results do not depend on the vector
// width or on how the stream is split into blocks. Cloned for AVX-512 and AVX2 where the machine
// has them; contraction into fused multiply-adds is off so every clone rounds alike.
__attribute__((target_clones("avx512f", "avx2", "default"), optimize("fp-contract=off"))) void foldedBlock(
    const double* taps, const double* w, size_t n, size_t h, size_t half, double centre, std::complex<float>* out) {
  size_t i = 0;
  for (; i + 16 <= n; i += 16) {
    v8d a0 = {}, a1 = {}, a2 = {}, a3 = {};
    for (size_t k = 0; k < half; ++k) {
      const double* l = w + 2 * (i + k);
      const double* r = w + 2 * (i + h - k);
      const double tk = taps[k];
      const v8d t = {tk, tk, tk, tk, tk, tk, tk, tk};
      a0 += t * (SELVANE_LOAD8(l) + SELVANE_LOAD8(r));
      a1 += t * (SELVANE_LOAD8(l + 8) + SELVANE_LOAD8(r + 8));
      a2 += t * (SELVANE_LOAD8(l + 16) + SELVANE_LOAD8(r + 16));
      a3 += t * (SELVANE_LOAD8(l + 24) + SELVANE_LOAD8(r + 24));
    }
    const double* m = w + 2 * (i + half);
    const v8d c = {centre, centre, centre, centre, centre, centre, centre, centre};
    a0 += c * SELVANE_LOAD8(m);
    a1 += c * SELVANE_LOAD8(m + 8);
    a2 += c * SELVANE_LOAD8(m + 16);
    a3 += c * SELVANE_LOAD8(m + 24);
    const v8d* acc[4] = {&a0, &a1, &a2, &a3};
    for (int j = 0; j < 4; ++j)
      for (int q = 0; q < 4; ++q)
        out[i + 4 * j + q] = {static_cast<float>((*acc[j])[2 * q]), static_cast<float>((*acc[j])[2 * q + 1])};
  }
  for (; i + 4 <= n; i += 4) {
    v8d a0 = {};
    for (size_t k = 0; k < half; ++k) {
      const double tk = taps[k];
      const v8d t = {tk, tk, tk, tk, tk, tk, tk, tk};
      a0 += t * (SELVANE_LOAD8(w + 2 * (i + k)) + SELVANE_LOAD8(w + 2 * (i + h - k)));
    }
    const v8d c = {centre, centre, centre, centre, centre, centre, centre, centre};
    a0 += c * SELVANE_LOAD8(w + 2 * (i + half));
    for (int q = 0; q < 4; ++q) out[i + q] = {static_cast<float>(a0[2 * q]), static_cast<float>(a0[2 * q + 1])};
  }
  for (; i < n; ++i) {
    double re = 0.0, im = 0.0;
    for (size_t k = 0; k < half; ++k) {
      const double* l = w + 2 * (i + k);
      const double* r = w + 2 * (i + h - k);
      re += taps[k] * (l[0] + r[0]);
      im += taps[k] * (l[1] + r[1]);
    }
    const double* m = w + 2 * (i + half);
    re += centre * m[0];
    im += centre * m[1];
    out[i] = {static_cast<float>(re), static_cast<float>(im)};
  }
}

}  // namespace

SymmetricFir::SymmetricFir(std::vector<float> taps) : taps_(std::move(taps)) {
  if (taps_.empty()) taps_.push_back(1.0f);
  if (taps_.size() % 2 == 0) taps_.push_back(0.0f);  // keeps the maths; callers pass odd counts
  half_ = (taps_.size() - 1) / 2;
  centre_ = taps_[half_];
  folded_.assign(taps_.begin(), taps_.begin() + static_cast<ptrdiff_t>(half_));
  history_.assign(2 * (taps_.size() - 1), 0.0);
}

void SymmetricFir::reset() { std::fill(history_.begin(), history_.end(), 0.0); }

void SymmetricFir::process(const std::complex<float>* in, size_t n, std::complex<float>* out) {
  if (n == 0) return;
  const size_t h = history_.size();  // doubles: 2 per complex sample
  if (work_.size() < h + 2 * n) work_.resize(h + 2 * n);
  std::copy(history_.begin(), history_.end(), work_.begin());
  const float* f = reinterpret_cast<const float*>(in);
  double* w = work_.data() + h;
  for (size_t j = 0; j < 2 * n; ++j) w[j] = f[j];
  foldedBlock(folded_.data(), work_.data(), n, h / 2, half_, centre_, out);
  if (h) std::copy(work_.begin() + static_cast<ptrdiff_t>(2 * n), work_.begin() + static_cast<ptrdiff_t>(2 * n + h), history_.begin());
}

}  // namespace selvane::dsp
