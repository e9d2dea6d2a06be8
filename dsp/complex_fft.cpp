/*
 * Performs single-precision complex FFTs of one fixed size through two FFTW plans. The constructor
 * checks the size, allocates two FFTW buffers and plans both directions from work_ into scratch_.
 * forward and inverse copy the caller's input into work_, run a plan and copy scratch_ out, so
 * caller buffers need no particular alignment and may be the same array. release destroys plans,
 * under the shared planner lock, and then frees the buffers; the destructor, move assignment and a
 * failed constructor all go through it.
 */
#include "dsp/complex_fft.h"

#include <fftw3.h>

#include <cstring>
#include <mutex>
#include <new>
#include <stdexcept>

namespace selvane::dsp {
namespace {

// FFTW's planner is not thread-safe: every plan creation and destruction goes through this lock.
std::mutex& plannerMutex() {
  // A function-local static is built on first use, so the lock exists even when a ComplexFFT is
  // constructed during static initialisation of another file.
  static std::mutex m;
  return m;
}

}  // namespace

// Zero is refused first because the halving loop would never end on it. Example: 96 = 2^5 * 3
// leaves twos 5 and n 1, so it is accepted; 48 = 2^4 * 3 has only four factors of two and is
// refused.
bool ComplexFFT::validSize(uint64_t n) {
  if (n == 0) return false;
  int twos = 0;
  while (n % 2 == 0) {
    n /= 2;
    ++twos;
  }
  while (n % 3 == 0) n /= 3;
  while (n % 5 == 0) n /= 5;
  return n == 1 && twos >= 5;
}

ComplexFFT::ComplexFFT(uint64_t n) {
  if (!validSize(n))
    throw std::invalid_argument("ComplexFFT: size must be 2^a * 3^b * 5^c with a >= 5 (min 32)");
  n_ = n;
  work_ = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(std::complex<float>) * n));
  scratch_ = static_cast<std::complex<float>*>(fftwf_malloc(sizeof(std::complex<float>) * n));
  // release checks each pointer for null, so it frees whichever buffer did get allocated before
  // the exception leaves.
  if (!work_ || !scratch_) {
    release();
    throw std::bad_alloc();
  }
  {
    std::lock_guard<std::mutex> lock(plannerMutex());
    auto* w = reinterpret_cast<fftwf_complex*>(work_);
    auto* s = reinterpret_cast<fftwf_complex*>(scratch_);
    // Plans are bound to these two arrays, which is why every transform has to pass through work_
    // and scratch_.
    forwardPlan_ = fftwf_plan_dft_1d(static_cast<int>(n), w, s, FFTW_FORWARD, FFTW_ESTIMATE);
    inversePlan_ = fftwf_plan_dft_1d(static_cast<int>(n), w, s, FFTW_BACKWARD, FFTW_ESTIMATE);
  }
  if (!forwardPlan_ || !inversePlan_) {
    release();
    throw std::invalid_argument("ComplexFFT: pffft rejected this size");
  }
}

ComplexFFT::~ComplexFFT() { release(); }

ComplexFFT::ComplexFFT(ComplexFFT&& o) noexcept
    : forwardPlan_(o.forwardPlan_), inversePlan_(o.inversePlan_), work_(o.work_), scratch_(o.scratch_), n_(o.n_) {
  o.forwardPlan_ = o.inversePlan_ = nullptr;
  o.work_ = o.scratch_ = nullptr;
  o.n_ = 0;
}

ComplexFFT& ComplexFFT::operator=(ComplexFFT&& o) noexcept {
  if (this != &o) {
    release();
    forwardPlan_ = o.forwardPlan_;
    inversePlan_ = o.inversePlan_;
    work_ = o.work_;
    scratch_ = o.scratch_;
    n_ = o.n_;
    o.forwardPlan_ = o.inversePlan_ = nullptr;
    o.work_ = o.scratch_ = nullptr;
    o.n_ = 0;
  }
  return *this;
}

void ComplexFFT::release() {
  // The lock is taken only when there is a plan to destroy, so releasing a moved-from or already
  // released object touches no FFTW state.
  if (forwardPlan_ || inversePlan_) {
    std::lock_guard<std::mutex> lock(plannerMutex());
    if (forwardPlan_) fftwf_destroy_plan(static_cast<fftwf_plan>(forwardPlan_));
    if (inversePlan_) fftwf_destroy_plan(static_cast<fftwf_plan>(inversePlan_));
  }
  forwardPlan_ = inversePlan_ = nullptr;
  if (work_) fftwf_free(work_);
  if (scratch_) fftwf_free(scratch_);
  work_ = scratch_ = nullptr;
  n_ = 0;
}

void ComplexFFT::forward(const std::complex<float>* in, std::complex<float>* out) {
  std::memcpy(work_, in, sizeof(std::complex<float>) * n_);
  fftwf_execute(static_cast<fftwf_plan>(forwardPlan_));
  std::memcpy(out, scratch_, sizeof(std::complex<float>) * n_);
}

void ComplexFFT::inverse(const std::complex<float>* in, std::complex<float>* out) {
  std::memcpy(work_, in, sizeof(std::complex<float>) * n_);
  fftwf_execute(static_cast<fftwf_plan>(inversePlan_));
  // FFTW's backward transform is unscaled, so dividing by n makes inverse(forward(x)) return x;
  // for n = 32 each output is multiplied by 1/32.
  const float scale = 1.0f / static_cast<float>(n_);
  for (uint64_t i = 0; i < n_; ++i) out[i] = {scratch_[i].real() * scale, scratch_[i].imag() * scale};
}

}  // namespace selvane::dsp
