// The FM/RDS test kit is itself test equipment for the engine, the self-tests and device test
// drivers: these checks make sure what it writes is what it claims to be.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/rds_decoder.h"
#include "dsp/window.h"
#include "tests/support/fm_composite.h"
#include "tests/support/rds_encoder.h"

using namespace selvane::testkit;

namespace {

// The file name includes the process id, so concurrent test runs in the same build directory write
// separate files.
std::string tempPath(const char* name) {
  return std::string(SELVANE_BINARY_DIR) + "/fm_testkit_" + std::to_string(::getpid()) + "_" + name;
}

std::vector<char> readAll(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  return std::vector<char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t le32(const std::vector<char>& b, size_t at) {
  uint32_t v = 0;
  // Builds the value from the highest byte down. For example, bytes 10 00 00 00 give 16.
  for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<uint8_t>(b[at + static_cast<size_t>(i)]);
  return v;
}
uint16_t le16(const std::vector<char>& b, size_t at) {
  return static_cast<uint16_t>(static_cast<uint8_t>(b[at]) | (static_cast<uint8_t>(b[at + 1]) << 8));
}
float leFloat(const std::vector<char>& b, size_t at) {
  const uint32_t u = le32(b, at);
  float f;
  // memcpy reinterprets the bits as a float without breaking aliasing rules.
  std::memcpy(&f, &u, 4);
  return f;
}

}  // namespace

TEST(RdsEncoder, BlocksGroupsAndDifferentialCoding) {
  // Check word of an all-zero information word is zero; the offset makes up the whole syndrome.
  EXPECT_EQ(rdsCheckWord(0), 0);
  EXPECT_EQ(rdsEncodeBlock(0, RdsOffset::A), 0x0FCu);
  // Shifting off the low 10 bits must leave the information word, so it sits above a 10-bit check
  // in the encoded block.
  EXPECT_EQ(rdsEncodeBlock(0xFFFF, RdsOffset::D) >> 10, 0xFFFFu);

  RdsStation st;
  st.radiotext = "ABCDEFG";
  const RdsGroup g = rdsGroup0A(st, 1);
  EXPECT_EQ(g.blocks[0], 0xC201);
  // The second block is compared as fields packed at bit positions 12, 10, 5 and 0.
  EXPECT_EQ(g.blocks[1], (0u << 12) | (1u << 10) | (10u << 5) | 1u);
  EXPECT_EQ(g.blocks[3], ('L' << 8) | 'V');
  EXPECT_EQ(rdsGroup2A(st, 1).blocks[2], ('E' << 8) | 'F');
  // The text has seven characters, so the last segment is padded with a space.
  EXPECT_EQ(rdsGroup2A(st, 1).blocks[3], ('G' << 8) | ' ');
  // Each segment carries four characters, so seven characters need two segments.
  EXPECT_EQ(rdsRadioTextSegments(st), 2);
  EXPECT_EQ(rdsGroupCycle(st).size(), 10u);
  st.radiotext.clear();
  EXPECT_EQ(rdsGroupCycle(st).size(), 4u);

  std::vector<uint8_t> bits;
  rdsAppendGroupBits(g, bits);
  // Four blocks of 26 bits each give 104 bits.
  ASSERT_EQ(bits.size(), 104u);
  // Each output bit is the input XOR the previous output, starting from 0. 1,0,1,1,0 becomes 1,
  // 0^1=1, 1^1=0, 1^0=1, 0^1=1.
  EXPECT_EQ(rdsDifferentialEncode({1, 0, 1, 1, 0}), (std::vector<uint8_t>{1, 1, 0, 1, 1}));
}

TEST(FmComposite, StereoMultiplexLevels) {
  CompositeSpec shape;
  shape.sampleRateHz = 250000.0;
  shape.stereo = true;
  shape.leftAmplitude = 0.4;
  shape.rds = true;
  const size_t n = 250000;
  const auto x = synthesizeComposite(shape, n);
  // One second at 250 kHz holds whole periods of every tested frequency, so the single-bin reading
  // is exact.
  auto amp = [&](double hz) {
    double re = 0, im = 0;
    for (size_t i = 0; i < n; ++i) {
      re += x[i] * std::cos(2 * M_PI * hz * static_cast<double>(i) / shape.sampleRateHz);
      im += x[i] * std::sin(2 * M_PI * hz * static_cast<double>(i) / shape.sampleRateHz);
    }
    return 2 * std::hypot(re, im) / static_cast<double>(n);
  };
  EXPECT_NEAR(amp(19000.0), 0.09, 1e-3);  // pilot
  EXPECT_NEAR(amp(1000.0), 0.2, 1e-3);    // (L + R) / 2
  // A difference of (0.4-0)/2 = 0.2 on a suppressed carrier splits into two sidebands of 0.1 at 37
  // and 39 kHz.
  EXPECT_NEAR(amp(37000.0), 0.1, 1e-3);   // (L - R) / 2 on 38 kHz: each sideband half of it
  EXPECT_NEAR(amp(39000.0), 0.1, 1e-3);
  EXPECT_LT(amp(57000.0), 1e-3);          // suppressed RDS carrier
  float peak = 0.0f;
  for (float v : x) peak = std::max(peak, std::fabs(v));
  EXPECT_LE(peak, 0.6f);
}

TEST(FmComposite, FilesAreLittleEndianFloatAndIqWav) {
  CompositeSpec shape;
  shape.station.radiotext = "File check\r";
  const std::string mpx = tempPath("mpx.f32");
  // The preset shows that a successful write clears the error string.
  std::string error = "stale";
  ASSERT_TRUE(writeCompositeFile(mpx, shape, 0.01, error)) << error;
  EXPECT_TRUE(error.empty());
  const auto raw = readAll(mpx);
  const auto expected = synthesizeComposite(shape, 2500);
  // 0.01 s gives 2500 samples, so the default rate is 250 kHz, stored as 4 bytes per float.
  ASSERT_EQ(raw.size(), 2500u * 4);
  for (size_t i = 0; i < expected.size(); ++i) ASSERT_EQ(leFloat(raw, 4 * i), expected[i]) << i;
  std::remove(mpx.c_str());

  const std::string wav = tempPath("iq.wav");
  IqSpec iq;
  ASSERT_TRUE(writeIqWavFile(wav, shape, iq, 0.001, error)) << error;
  const auto b = readAll(wav);
  // 0.001 s at 2 MHz is 2000 I/Q frames of 8 bytes each, after a 44-byte header.
  ASSERT_EQ(b.size(), 44u + 2000u * 8);
  EXPECT_EQ(std::string(b.data(), 4), "RIFF");
  // The RIFF size counts everything after its own 8-byte header.
  EXPECT_EQ(le32(b, 4), b.size() - 8);
  EXPECT_EQ(std::string(b.data() + 8, 8), "WAVEfmt ");
  EXPECT_EQ(le32(b, 16), 16u);
  EXPECT_EQ(le16(b, 20), 3);   // IEEE float
  EXPECT_EQ(le16(b, 22), 2);   // I and Q
  EXPECT_EQ(le32(b, 24), 2000000u);
  // The byte rate is 2e6 frames times 8 bytes.
  EXPECT_EQ(le32(b, 28), 16000000u);
  EXPECT_EQ(le16(b, 32), 8);
  EXPECT_EQ(le16(b, 34), 32);
  EXPECT_EQ(std::string(b.data() + 36, 4), "data");
  EXPECT_EQ(le32(b, 40), 2000u * 8);
  const auto samples = synthesizeFmIq(shape, iq, 2000);
  for (size_t i = 0; i < samples.size(); ++i) {
    ASSERT_EQ(leFloat(b, 44 + 8 * i), samples[i].real());
    ASSERT_EQ(leFloat(b, 48 + 8 * i), samples[i].imag());
  }
  std::remove(wav.c_str());

  // Writing into a directory that does not exist must fail and report an error.
  EXPECT_FALSE(writeCompositeF32(std::string(SELVANE_BINARY_DIR) + "/no/such/dir/x.f32", expected, error));
  EXPECT_FALSE(error.empty());
}

TEST(FmComposite, IqCarriesTheCompositeAsFrequencyAndDecodesToRds) {
  CompositeSpec shape;
  shape.stereo = true;
  shape.leftAmplitude = 0.3;
  shape.station.radiotext = "Over the air\r";
  IqSpec iq;
  const size_t n = static_cast<size_t>(2.5 * iq.sampleRateHz);
  const auto x = synthesizeFmIq(shape, iq, n);

  // Constant envelope, and the phase steps are the composite times 75 kHz.
  CompositeSpec at2M = shape;
  // Renders the composite at the I/Q rate so it lines up sample for sample with the phase steps.
  at2M.sampleRateHz = iq.sampleRateHz;
  const auto mpx = synthesizeComposite(at2M, 4000);
  for (size_t i = 1; i < 4000; ++i) {
    ASSERT_NEAR(std::abs(x[i]), 0.5f, 1e-5f);
    const double dphi = std::arg(x[i] * std::conj(x[i - 1]));
    // The step from sample i-1 to i carries composite sample i-1, scaled by the deviation.
    ASSERT_NEAR(dphi * iq.sampleRateHz / (2 * M_PI * iq.deviationHz), mpx[i - 1], 2e-4) << i;
  }

  // A plain discriminator, a low-pass and decimation by 8 give a composite the RDS decoder reads.
  auto decodeIq = [&](const std::vector<std::complex<float>>& v) {
    std::vector<std::complex<float>> disc(v.size());
    // disc[0] stays zero because it has no previous sample.
    for (size_t i = 1; i < v.size(); ++i)
      disc[i] = {static_cast<float>(std::arg(v[i] * std::conj(v[i - 1])) * iq.sampleRateHz / (2 * M_PI * iq.deviationHz)),
                 0.0f};
    // A 127-tap Blackman-Harris low-pass at 100 kHz, decimated by 8. This brings 2 MHz down to the
    // 250 kHz that the RdsDecoder below is built for.
    selvane::dsp::FirFilter lp(selvane::dsp::designLowpass(127, 100000.0 / iq.sampleRateHz, selvane::dsp::kBlackmanHarris),
                               8);
    std::vector<std::complex<float>> low(v.size() / 8 + 1);
    const size_t m = lp.process(disc.data(), v.size(), low.data());
    std::vector<float> composite(m);
    for (size_t i = 0; i < m; ++i) composite[i] = low[i].real();
    auto dec = std::make_unique<selvane::dsp::RdsDecoder>(250000.0);
    dec->process(composite.data(), m);
    return dec;
  };
  {
    const auto dec = decodeIq(x);
    EXPECT_TRUE(dec->synced());
    EXPECT_EQ(dec->state.pi, 0xC201);
    EXPECT_EQ(dec->state.ps, "SELVTEST");
    EXPECT_EQ(dec->state.radiotext, "Over the air");
    // The clean signal must decode with no block errors at all.
    EXPECT_EQ(dec->state.blockErrors, 0u);
  }
  {
    // Receiver noise before the discriminator: about 17 dB carrier-to-noise in 200 kHz, which
    // puts the rising FM noise on the 57 kHz subcarrier (near the edge: some blocks fail).
    iq.iqNoiseRms = 0.15;
    const auto dec = decodeIq(synthesizeFmIq(shape, iq, n));
    EXPECT_EQ(dec->state.pi, 0xC201);
    EXPECT_EQ(dec->state.ps, "SELVTEST");
    EXPECT_EQ(dec->state.pty, 10);
  }
}
