// RDS check: live reception from the first SoapySDR radio through a chain of its own (no
// Receiver, no engine threads), or the offline replay of a composite capture.
#include <cmath>
#include <complex>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <vector>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "dsp/demodulator.h"
#include "dsp/downconverter.h"
#include "dsp/mode.h"
#include "dsp/rds_decoder.h"
#include "source/soapy_runtime.h"
#include "source/soapy_source.h"

namespace selvane::app {
namespace {

// The device rate divided by the downconverter's factor of 8 gives the composite rate: 2000000 / 8
// = 250000 Hz.
constexpr double kDeviceRateHz = 2000000.0;
constexpr double kCompositeRateHz = 250000.0;
// Capacity of every working buffer, in samples per read and per processing step.
constexpr size_t kWork = 65536;

// Closes a capture on every return path, including an exception that guardedSelfTest turns into a
// FAIL line.
struct FileCloser {
  void operator()(std::FILE* f) const {
    if (f) std::fclose(f);
  }
};
using File = std::unique_ptr<std::FILE, FileCloser>;

// A decimal number from the environment when it is set, finite and greater than 0.
bool positiveEnvNumber(const char* name, double& value) {
  const char* text = std::getenv(name);
  if (!text) return false;
  char* end = nullptr;
  const double v = std::strtod(text, &end);
  // end == text means no digits were read; NaN, infinity, zero and negatives are refused, while
  // trailing text is ignored, so "2.5x" gives 2.5.
  if (end == text || !std::isfinite(v) || !(v > 0.0)) return false;
  value = v;
  return true;
}

// Opens a raw capture file named by an environment variable; warns and skips when it cannot.
File openCapture(const char* variable) {
  const char* path = std::getenv(variable);
  // An unset variable gives an empty File silently; only a failed open prints the warning.
  if (!path) return File();
  // Mode "wb" truncates an existing file at that path.
  File f(std::fopen(path, "wb"));
  if (!f) std::printf("rds-check WARN cannot write %s\n", path);
  return f;
}

int rdsCheckBody(double hz) {
  if (!source::soapyRuntimeAvailable()) {
    std::printf("rds-check FAIL SoapySDR runtime not available\n");
    return 1;
  }
  const std::vector<source::SoapyDeviceInfo> devices = source::enumerateSoapyDevices();
  const source::SoapyDeviceInfo* device = firstRadio(devices);
  if (!device) {
    std::printf("rds-check FAIL no SoapySDR radio devices enumerated\n");
    return 1;
  }

  source::SoapySource src;
  if (!src.open(device->args)) {
    std::printf("rds-check FAIL open: %s\n", src.lastError());
    return 1;
  }
  src.setSampleRateHz(kDeviceRateHz);
  src.setCenterFrequencyHz(hz);
  // Automatic gain is turned off so the fixed gain set below applies.
  src.setAutoGain(false);

  // Default 50 dB, replaced by SELVANE_RDS_GAIN when that holds a positive number; every gain
  // element gets the same value, and a refused one is only reported.
  double gain = 50.0;
  positiveEnvNumber("SELVANE_RDS_GAIN", gain);
  for (const std::string& element : src.gains()) {
    const bool ok = src.setGainDb(element, gain);
    std::printf("rds-check gain %s := %.1f dB (%s)\n", element.c_str(), gain, ok ? "accepted" : "REFUSED");
  }

  if (!src.start()) {
    std::printf("rds-check FAIL start: %s\n", src.lastError());
    return 1;
  }

  dsp::Downconverter down(kDeviceRateHz, 8, 200000.0);
  down.setOffsetHz(0.0);
  dsp::Demodulator demod(kCompositeRateHz);
  demod.setMode(dsp::Mode::kWfm);
  demod.setDeemphasisUs(0.0);
  dsp::RdsDecoder rds(kCompositeRateHz);

  File mpxFile = openCapture("SELVANE_RDS_MPX");
  File iqFile = openCapture("SELVANE_RDS_IQ");
  uint64_t iqLeft = 0;
  if (iqFile) {
    double seconds = 10.0;
    positiveEnvNumber("SELVANE_RDS_IQ_SECS", seconds);
    // The IQ capture length in complex samples: the default 10 s gives 20000000 samples.
    iqLeft = static_cast<uint64_t>(seconds * kDeviceRateHz);
  }

  std::vector<std::complex<float>> raw(kWork);
  std::vector<std::complex<float>> channel(kWork);
  std::vector<float> composite(kWork, 0.0f);
  size_t compositeValid = 0;
  uint64_t fed = 0;
  // With SELVANE_RDS_FULL set, the loop never stops at the first PI and PS; it runs to the 45 s
  // deadline and reports the full statistics.
  const bool full = std::getenv("SELVANE_RDS_FULL") != nullptr;

  const auto deadline = SelfTestClock::now() + std::chrono::seconds(45);
  while (SelfTestClock::now() < deadline) {
    const size_t n = src.read(raw.data(), kWork);
    if (n == 0) continue;  // the read waits on the device itself
    if (iqFile) {
      // The last read is cut to the samples still owed, so the file holds exactly the requested
      // count; once complete, the loop ends early and falls through to the final report.
      const uint64_t take = std::min<uint64_t>(n, iqLeft);
      std::fwrite(raw.data(), sizeof(std::complex<float>), static_cast<size_t>(take), iqFile.get());
      iqLeft -= take;
      if (iqLeft == 0) {
        iqFile.reset();
        std::printf("rds-check IQ capture complete\n");
        break;
      }
    }
    const size_t m = down.process(raw.data(), n, channel.data(), kWork);
    // The downconverter may not yet have a full decimated output; nothing is demodulated until it
    // does.
    if (m == 0) continue;
    demod.process(channel.data(), m, composite.data());
    // Records how much of the composite buffer holds current samples, for the level report.
    compositeValid = m;
    if (mpxFile) std::fwrite(composite.data(), sizeof(float), m, mpxFile.get());
    rds.process(composite.data(), m);
    fed += m;

    const dsp::RdsState& state = rds.state;
    // Stops as soon as both PI and PS are decoded, unless a full run was requested.
    if (state.piValid && state.psValid && !full) {
      src.stop();
      std::printf("rds-check PASS pi=%04X ps=\"%s\" pty=%u groups=%u blockErrors=%u\n", static_cast<unsigned>(state.pi),
                  state.ps.c_str(), static_cast<unsigned>(state.pty), state.groups, state.blockErrors);
      if (!state.radiotext.empty()) std::printf("rds-check radiotext=\"%s\"\n", state.radiotext.c_str());
      return 0;
    }
  }

  // The composite buffer gets the newest samples for the level report below.
  const dsp::RdsState state = rds.state;
  const bool synced = rds.synced();
  // One more read refreshes the composite buffer so the level report measures samples taken after
  // the loop.
  const size_t n = src.read(raw.data(), kWork);
  if (n > 0) {
    const size_t m = down.process(raw.data(), n, channel.data(), kWork);
    if (m > 0) {
      demod.process(channel.data(), m, composite.data());
      compositeValid = m;
    }
  }
  src.stop();

  if (state.piValid && state.psValid) {
    // Each group has four blocks, so errors are shared over groups times 4: 100 groups with 8
    // block errors give 8 * 100 / 400 = 2%.
    const double share =
        state.groups > 0 ? static_cast<double>(state.blockErrors) * 100.0 / (static_cast<double>(state.groups) * 4.0) : 0.0;
    std::printf(
        "rds-check PASS(full) pi=%04X ps=\"%s\" pty=%u tp=%d ta=%d groups=%u blockErrors=%u (%.2f%% of blocks) "
        "synced=%d\n",
        static_cast<unsigned>(state.pi), state.ps.c_str(), static_cast<unsigned>(state.pty), state.tp ? 1 : 0,
        state.ta ? 1 : 0, state.groups, state.blockErrors, share, synced ? 1 : 0);
    std::printf("rds-check radiotext=\"%s\"\n", state.radiotext.c_str());
    return 0;
  }

  std::printf("rds-check FAIL no PS within 45 s (synced=%d pi=%04X piValid=%d groups=%u blockErrors=%u fed=%llu)\n",
              synced ? 1 : 0, static_cast<unsigned>(state.pi), state.piValid ? 1 : 0, state.groups, state.blockErrors,
              static_cast<unsigned long long>(fed));
  // ComponentRecord holds references, so the rate needs a named local that outlives record.
  const double rate = kCompositeRateHz;
  const ComponentRecord record{compositeValid, rate, composite};
  std::printf(
      "rds-check composite: pilot19k=%.1f dBc  rds57k=%.1f dBc  audio1k=%.1f dBc (relative to total composite "
      "power)\n",
      componentDbc(record, 19000.0), componentDbc(record, 57000.0), componentDbc(record, 1000.0));
  return 1;
}

// Replays a headerless float32 composite file in blocks of 65536 samples; a short final block is
// still decoded, and trailing bytes that do not form a whole float are dropped.
int rdsReplayBody(const char* path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) {
    std::printf("rds-check FAIL cannot open replay file %s\n", path);
    return 1;
  }
  dsp::RdsDecoder rds(kCompositeRateHz);
  std::vector<float> block(kWork);
  uint64_t fed = 0;
  while (in.good()) {
    in.read(reinterpret_cast<char*>(block.data()), static_cast<std::streamsize>(block.size() * sizeof(float)));
    const std::streamsize got = in.gcount();
    // Fewer than four bytes read means end of file.
    if (got < static_cast<std::streamsize>(sizeof(float))) break;
    const size_t samples = static_cast<size_t>(got) / sizeof(float);
    rds.process(block.data(), samples);
    fed += samples;
  }

  const dsp::RdsState& state = rds.state;
  // Passes on the same rule as the live check: PI and PS both valid.
  const bool pass = state.piValid && state.psValid;
  std::printf(
      "rds-replay %s synced=%d pi=%04X piValid=%d ps=\"%s\" psValid=%d pty=%u tp=%d ta=%d groups=%u "
      "blockErrors=%u fed=%llu (%.1f s)\n",
      pass ? "PASS" : "FAIL", rds.synced() ? 1 : 0, static_cast<unsigned>(state.pi), state.piValid ? 1 : 0,
      state.ps.c_str(), state.psValid ? 1 : 0, static_cast<unsigned>(state.pty), state.tp ? 1 : 0, state.ta ? 1 : 0,
      state.groups, state.blockErrors, static_cast<unsigned long long>(fed), static_cast<double>(fed) / kCompositeRateHz);
  if (!state.radiotext.empty()) std::printf("rds-replay radiotext=\"%s\"\n", state.radiotext.c_str());
  return pass ? 0 : 1;
}

}  // namespace

// Correlates the first 4096 samples with a complex exponential at hz (a single DFT bin) and
// divides the component's power, |X|^2 / N^2, by the mean power. A pure cosine of amplitude A
// gives A^2/4 over A^2/2, so about -3 dB.
double componentDbc(const ComponentRecord& record, double hz) {
  constexpr size_t kN = 4096;
  // -200 marks a record with too few samples to measure.
  if (record.valid < kN || record.samples.size() < kN) return -200.0;
  const double a = -2.0 * M_PI * hz / record.rateHz;
  double re = 0.0, im = 0.0, energy = 0.0;
  for (size_t i = 0; i < kN; ++i) {
    const double x = record.samples[i];
    re += x * std::cos(a * static_cast<double>(i));
    im += x * std::sin(a * static_cast<double>(i));
    energy += x * x;
  }
  const double p = energy / static_cast<double>(kN);
  // The negated test also catches a NaN energy.
  if (!(p > 0.0)) return -200.0;
  // The 1e-30 keeps log10 away from zero; an exactly cancelled bin reports -300 dB.
  return 10.0 * std::log10((re * re + im * im) / (static_cast<double>(kN) * kN) / p + 1e-30);
}

int runRdsCheck(double hz) {
  // SELVANE_RDS_REPLAY takes precedence, and hz is then ignored.
  if (const char* replay = std::getenv("SELVANE_RDS_REPLAY")) return runRdsReplay(replay);
  return guardedSelfTest("rds-check", [hz] { return rdsCheckBody(hz); });
}

int runRdsReplay(const char* path) {
  // A null path becomes an empty string, so the replay reports its open failure as a FAIL line.
  return guardedSelfTest("rds-check", [path] { return rdsReplayBody(path ? path : ""); });
}

}  // namespace selvane::app
