/*
 * Synthesises broadcast FM test signals sample by sample. CompositeSynth builds the multiplex from
 * sine phases kept in cycles. FmIqSynth runs a CompositeSynth at the I/Q rate and integrates its
 * output into the phase of a complex carrier. Both keep their phases and random generators between
 * generate calls, so consecutive calls continue one signal. The vector functions build a fresh
 * synthesiser per call, and the writers serialise samples little-endian byte by byte before one
 * binary write.
 */
#include "tests/support/fm_composite.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <fstream>

namespace selvane::testkit {

namespace {
constexpr double kPilotHz = 19000.0;

RdsModulatorConfig rdsConfig(const CompositeSpec& shape) {
  RdsModulatorConfig c;
  c.sampleRateHz = shape.sampleRateHz;
  // The subcarrier sits at three times the pilot plus the offset, e.g. an offset of 10 gives 57010
  // Hz.
  c.subcarrierHz = 3.0 * kPilotHz + shape.rdsSubcarrierOffsetHz;
  // A relative error of 0.01 gives 1187.5 × 1.01 = 1199.375 bit/s.
  c.bitRateHz = 1187.5 * (1.0 + shape.rdsBitRateError);
  c.amplitude = shape.rdsAmplitude;
  return c;
}

void putLe16(std::vector<char>& b, uint16_t v) {
  b.push_back(static_cast<char>(v & 0xFF));
  b.push_back(static_cast<char>(v >> 8));
}
void putLe32(std::vector<char>& b, uint32_t v) {
  for (int i = 0; i < 4; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
}
// The float's bit pattern is copied into an integer, then stored low byte first.
void appendFloatLe(std::vector<char>& b, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  putLe32(b, u);
}

// trunc replaces an existing file. The stream is checked again after close, so a failure while
// flushing is also reported.
bool writeBytes(const std::string& path, const std::vector<char>& bytes, std::string& error) {
  error.clear();
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  if (!out) {
    error = "cannot open " + path + " for writing";
    return false;
  }
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  out.close();
  if (!out) {
    error = "write to " + path + " failed";
    return false;
  }
  return true;
}
}  // namespace

CompositeSynth::CompositeSynth(const CompositeSpec& shape)
    : spec_(shape), rds_(shape.station, rdsConfig(shape)), rng_(shape.seed) {}

void CompositeSynth::generate(float* out, size_t n) {
  // Steps are in cycles per sample, e.g. 1000 Hz at 250 kHz advances 0.004 per sample.
  const double leftStep = spec_.leftHz / spec_.sampleRateHz;
  const double rightStep = spec_.rightHz / spec_.sampleRateHz;
  const double pilotStep = kPilotHz / spec_.sampleRateHz;
  auto advance = [](double& phase, double step) {
    phase += step;
    // Keeping each phase in [0, 1) stops it from growing over long runs, where double precision
    // would degrade.
    phase -= std::floor(phase);
  };
  for (size_t k = 0; k < n; ++k) {
    const double l = spec_.leftAmplitude * std::sin(2.0 * M_PI * leftPhase_);
    const double r = spec_.rightAmplitude * std::sin(2.0 * M_PI * rightPhase_);
    double x = 0.5 * (l + r);
    if (spec_.stereo) {
      // sin(4π·pilotPhase) is exactly twice the pilot frequency and locked to it, so the 38 kHz
      // difference carrier keeps the broadcast phase rule.
      x += 0.5 * (l - r) * std::sin(4.0 * M_PI * pilotPhase_);
      x += spec_.pilotAmplitude * std::sin(2.0 * M_PI * pilotPhase_);
    }
    if (spec_.noiseRms > 0.0) x += spec_.noiseRms * normal_(rng_);
    out[k] = static_cast<float>(x);
    advance(leftPhase_, leftStep);
    advance(rightPhase_, rightStep);
    advance(pilotPhase_, pilotStep);
  }
  // RDS is added onto the finished block, after the tones, pilot and noise.
  if (spec_.rds) rds_.addTo(out, n);
}

FmIqSynth::FmIqSynth(const CompositeSpec& composite, const IqSpec& iq)
    : iq_(iq),
      composite_([&] {
        // The composite is a copy of the spec with its rate replaced, because the modulator
        // integrates one composite value per I/Q sample.
        CompositeSpec c = composite;
        c.sampleRateHz = iq.sampleRateHz;
        return c;
      }()),
      rng_(composite.seed ^ 0x9E3779B9u) {}

void FmIqSynth::generate(std::complex<float>* out, size_t n) {
  // buffer_ only grows, so later calls of the same or smaller size reuse it without allocating.
  if (buffer_.size() < n) buffer_.resize(n);
  composite_.generate(buffer_.data(), n);
  const double perSample = 1.0 / iq_.sampleRateHz;
  for (size_t k = 0; k < n; ++k) {
    const double a = 2.0 * M_PI * phase_;
    // Each output uses the phase before this sample's step, so the first sample is amplitude on
    // the real axis.
    double i = iq_.amplitude * std::cos(a), q = iq_.amplitude * std::sin(a);
    if (iq_.iqNoiseRms > 0.0) {
      i += iq_.iqNoiseRms * normal_(rng_);
      q += iq_.iqNoiseRms * normal_(rng_);
    }
    out[k] = {static_cast<float>(i), static_cast<float>(q)};
    // Instantaneous frequency is the carrier offset plus deviation times the composite. For
    // example, composite 1.0 with 75 kHz deviation at 2 MHz advances 0.0375 cycles per sample.
    phase_ += (iq_.carrierOffsetHz + iq_.deviationHz * buffer_[k]) * perSample;
    // Wrapping into [-0.5, 0.5) keeps the phase small for precision over long runs.
    phase_ -= std::floor(phase_ + 0.5);
  }
}

std::vector<float> synthesizeComposite(const CompositeSpec& shape, size_t samples) {
  std::vector<float> out(samples, 0.0f);
  CompositeSynth synth(shape);
  synth.generate(out.data(), samples);
  return out;
}

std::vector<std::complex<float>> synthesizeFmIq(const CompositeSpec& composite, const IqSpec& iq, size_t samples) {
  std::vector<std::complex<float>> out(samples);
  FmIqSynth synth(composite, iq);
  synth.generate(out.data(), samples);
  return out;
}

bool writeCompositeF32(const std::string& path, const std::vector<float>& samples, std::string& error) {
  std::vector<char> bytes;
  bytes.reserve(samples.size() * 4);
  for (float f : samples) appendFloatLe(bytes, f);
  return writeBytes(path, bytes, error);
}

bool writeIqWav(const std::string& path, const std::vector<std::complex<float>>& iq, double sampleRateHz,
                std::string& error) {
  error.clear();
  // Eight bytes per complex sample: two float32 values.
  const uint64_t dataBytes = static_cast<uint64_t>(iq.size()) * 8;
  // The RIFF size field holds 36 plus the data bytes in 32 bits, which caps the data at 4294967259
  // bytes, about 536 million I/Q pairs.
  if (dataBytes > 0xFFFFFFFFull - 36) {
    error = "IQ WAV too large for a RIFF file";
    return false;
  }
  // WAV stores the rate as a whole number of hertz, so the rate is rounded.
  const uint32_t rate = static_cast<uint32_t>(std::llround(sampleRateHz));
  std::vector<char> b;
  b.reserve(44 + dataBytes);
  b.insert(b.end(), {'R', 'I', 'F', 'F'});
  putLe32(b, static_cast<uint32_t>(36 + dataBytes));
  b.insert(b.end(), {'W', 'A', 'V', 'E', 'f', 'm', 't', ' '});
  putLe32(b, 16);
  putLe16(b, 3);         // IEEE float
  putLe16(b, 2);         // I and Q
  putLe32(b, rate);
  // The byte rate is rate × 2 channels × 4 bytes, e.g. 2 MHz gives 16000000.
  putLe32(b, rate * 8);  // byte rate
  putLe16(b, 8);         // block alignment
  putLe16(b, 32);
  b.insert(b.end(), {'d', 'a', 't', 'a'});
  putLe32(b, static_cast<uint32_t>(dataBytes));
  for (const auto& s : iq) {
    appendFloatLe(b, s.real());
    appendFloatLe(b, s.imag());
  }
  return writeBytes(path, b, error);
}

bool writeCompositeFile(const std::string& path, const CompositeSpec& shape, double seconds, std::string& error) {
  // Negative durations clamp to zero samples, and the count is rounded, e.g. 0.5 s at 250 kHz
  // gives 125000.
  const size_t n = static_cast<size_t>(std::llround(std::max(0.0, seconds) * shape.sampleRateHz));
  return writeCompositeF32(path, synthesizeComposite(shape, n), error);
}

bool writeIqWavFile(const std::string& path, const CompositeSpec& composite, const IqSpec& iq, double seconds,
                    std::string& error) {
  // The count uses the I/Q rate, because the composite is synthesised at that rate.
  const size_t n = static_cast<size_t>(std::llround(std::max(0.0, seconds) * iq.sampleRateHz));
  return writeIqWav(path, synthesizeFmIq(composite, iq, n), iq.sampleRateHz, error);
}

}  // namespace selvane::testkit
