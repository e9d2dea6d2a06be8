#pragma once
// Linear-phase FIR with an odd number of symmetric real taps over complex samples, one output per
// input. Mirrored samples are added before the multiply, which halves the work of a FirFilter with
// the same taps; sums are accumulated in double. Used where a long low-pass runs at the full
// channel rate on every sample.
#include <complex>
#include <cstddef>
#include <vector>

namespace selvane::dsp {

class SymmetricFir {
 public:
  // taps: odd count, symmetric (tap[j] == tap[n-1-j]); the left half is used for both sides.
  explicit SymmetricFir(std::vector<float> taps);

  // Filters n inputs into n outputs; in and out must not overlap.
  void process(const std::complex<float>* in, size_t n, std::complex<float>* out);
  void reset();

  const std::vector<float>& taps() const { return taps_; }

 private:
  std::vector<float> taps_;
  std::vector<double> folded_;   // tap[k] for k below the centre
  double centre_ = 0.0;
  size_t half_ = 0;              // number of folded taps
  std::vector<double> history_;  // last taps - 1 inputs, interleaved re, im, as doubles
  std::vector<double> work_;     // history followed by the current block
};

}  // namespace selvane::dsp
