// Headless entry until the desktop window lands: runs the built-in generator through the
// spectrum estimator and prints where the strongest bins are.
#include <algorithm>
#include <complex>
#include <cstdio>
#include <vector>

#include "dsp/spectrum_estimator.h"
#include "dsp/window.h"
#include "source/sig_gen.h"

int main() {
  using namespace selvane;
  const double rate = 2e6;
  const size_t n = 1024;
  source::SigGenSource gen(rate);
  gen.synth().setNoiseDb(-60.0f);
  gen.synth().setTone(0, 250e3, -20.0f);
  gen.synth().setTone(1, -400e3, -30.0f);
  dsp::SpectrumEstimator est(n, dsp::kBlackmanHarris);
  est.setAveraging(0.5f);
  std::vector<std::complex<float>> block(n);
  std::vector<float> row(n);
  for (int i = 0; i < 50; ++i) {
    gen.read(block.data(), n);
    est.compute(block.data(), row.data());
  }
  std::printf("selvane: signal generator at %.0f S/s, %zu-point spectrum\n", rate, n);
  for (int k = 0; k < 2; ++k) {
    size_t p = size_t(std::max_element(row.begin(), row.end()) - row.begin());
    double hz = (double(p) - double(n) / 2) * rate / double(n);
    std::printf("  peak at bin %zu (%+.0f Hz): %.1f dB\n", p, hz, row[p]);
    for (size_t j = (p > 3 ? p - 3 : 0); j < std::min(n, p + 4); ++j) row[j] = -300.0f;
  }
  return 0;
}
