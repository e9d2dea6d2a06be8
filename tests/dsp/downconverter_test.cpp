#include "dsp/downconverter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "tests/dsp/signal_helpers.h"

namespace selvane::dsp {
namespace {

using sig::cf;
using sig::complexTone;
using sig::rmsMagnitude;

constexpr double kRate = 2e6;
constexpr double kNan = std::numeric_limits<double>::quiet_NaN();
constexpr double kInf = std::numeric_limits<double>::infinity();

std::vector<cf> run(Downconverter& dc, const std::vector<cf>& in) {
  std::vector<cf> out(in.size() / dc.decimation() + 1);
  out.resize(dc.process(in.data(), in.size(), out.data(), out.size()));
  return out;
}

TEST(Downconverter, BandwidthClampAndFilterLength) {
  struct Case {
    double rate;
    uint32_t decimation;
    double bandwidth;
    double wantBandwidth;
    size_t wantTaps;
    double wantOutputRate;
  };
  const Case cases[] = {
      {2e6, 10, 150e3, 150e3, 335, 200e3},
      {2e6, 10, 300e3, 180e3, 0, 200e3},  // above 0.9 of the output rate
      {2e6, 10, 1e3, 2e3, 0, 200e3},      // below 0.01 of the output rate
      {2e6, 0, 150e3, 150e3, 0, 2e6},     // decimation 0 acts as 1
      {2e6, 1, 1e3, 20e3, 11, 2e6},       // a very short design is lengthened to 11
      {2e6, 1, 5e6, 1.8e6, 85, 2e6},
      {2e6, 1000, 1e6, 1800, 16383, 2e3},  // a very long one is capped
      {2.4e6, 8, 200e3, 200e3, 0, 300e3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(::testing::Message() << c.rate << " / " << c.decimation << " bw " << c.bandwidth);
    Downconverter dc(c.rate, c.decimation, c.bandwidth);
    EXPECT_DOUBLE_EQ(dc.bandwidthHz(), c.wantBandwidth);
    EXPECT_DOUBLE_EQ(dc.outputRate(), c.wantOutputRate);
    EXPECT_EQ(dc.tapCount() % 2, 1u);
    if (c.wantTaps) {
      EXPECT_EQ(dc.tapCount(), c.wantTaps);
    }
    // setBandwidthHz follows the same rule as the constructor.
    Downconverter other(c.rate, c.decimation, 50e3);
    other.setBandwidthHz(c.bandwidth);
    EXPECT_DOUBLE_EQ(other.bandwidthHz(), c.wantBandwidth);
    EXPECT_EQ(other.tapCount(), dc.tapCount());
  }
}

TEST(Downconverter, NonFiniteSettingsAreRefused) {
  Downconverter dc(kRate, 10, 150e3);
  dc.setOffsetHz(100e3);
  for (double bad : {kNan, kInf, -kInf}) {
    dc.setBandwidthHz(bad);
    EXPECT_DOUBLE_EQ(dc.bandwidthHz(), 150e3);
    EXPECT_EQ(dc.tapCount(), 335u);
    dc.setOffsetHz(bad);
    EXPECT_DOUBLE_EQ(dc.offsetHz(), 100e3);
  }
  // The oscillator still runs at the last good offset: a tone there still lands at 0 Hz.
  Downconverter ref(kRate, 10, 150e3);
  ref.setOffsetHz(100e3);
  const auto in = complexTone(100e3, kRate, 20000);
  const auto got = run(dc, in);
  const auto want = run(ref, in);
  ASSERT_EQ(got.size(), want.size());
  for (size_t k = 0; k < got.size(); ++k) ASSERT_EQ(got[k], want[k]) << k;

  // At construction there is nothing to keep: a NaN asks for the widest channel.
  EXPECT_DOUBLE_EQ(Downconverter(kRate, 10, kNan).bandwidthHz(), 180e3);
  EXPECT_DOUBLE_EQ(Downconverter(kRate, 10, kInf).bandwidthHz(), 180e3);
  EXPECT_DOUBLE_EQ(Downconverter(kRate, 10, -kInf).bandwidthHz(), 2e3);
}

// The phase step between successive outputs, averaged: 0 for a signal sitting at 0 Hz.
double meanFrequencyHz(const std::vector<cf>& y, size_t from, double rate) {
  std::complex<double> acc = 0;
  for (size_t k = from + 1; k < y.size(); ++k)
    acc += std::complex<double>(y[k]) * std::conj(std::complex<double>(y[k - 1]));
  return std::arg(acc) * rate / (2 * M_PI);
}

TEST(Downconverter, ToneAtTheOffsetComesOutAtZeroHz) {
  struct Case {
    double toneHz, offsetHz;
  };
  // 1.2 MHz is the alias of -0.8 MHz at 2 MS/s: the folded oscillator step must match it.
  const Case cases[] = {{100e3, 100e3}, {-250e3, -250e3}, {0, 0}, {700e3, 700e3}, {-0.8e6, 1.2e6}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.offsetHz);
    Downconverter dc(kRate, 10, 150e3);
    dc.setOffsetHz(c.offsetHz);
    EXPECT_DOUBLE_EQ(dc.offsetHz(), c.offsetHz);
    const auto y = run(dc, complexTone(c.toneHz, kRate, 100000, 0.8, 0.3));
    const size_t settle = 100;  // > 335 taps / 10
    EXPECT_NEAR(rmsMagnitude(y, settle, y.size()), 0.8, 0.8 * 1e-3);
    EXPECT_NEAR(meanFrequencyHz(y, settle, dc.outputRate()), 0.0, 0.01);
  }
}

TEST(Downconverter, ChannelResponse) {
  // 2 MS/s, decimation 10, 150 kHz channel: pass to +-75 kHz (half amplitude at the edge, as for
  // any windowed-sinc), stop at and beyond the output Nyquist frequency of 100 kHz.
  struct Case {
    double fromChannelHz;
    double minDb, maxDb;
  };
  const Case cases[] = {
      {0, -0.001, 0.001},   {30e3, -0.001, 0.001},  {-50e3, -0.001, 0.001}, {75e3, -6.1, -5.9},
      {-75e3, -6.1, -5.9},  {100e3, -300, -100},    {-100e3, -300, -100},   {120e3, -300, -120},
      {300e3, -300, -120},  {-550e3, -300, -120},
  };
  const double offset = 200e3;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.fromChannelHz);
    Downconverter dc(kRate, 10, 150e3);
    dc.setOffsetHz(offset);
    const auto y = run(dc, complexTone(offset + c.fromChannelHz, kRate, 200000));
    const double db = sig::toDb(rmsMagnitude(y, 100, y.size()));
    EXPECT_GE(db, c.minDb);
    EXPECT_LE(db, c.maxDb);
  }
}

TEST(Downconverter, CapacityLimitsOutputAndStreamStaysContinuous) {
  const auto in = complexTone(10e3, kRate, 30000, 0.5);
  Downconverter full(kRate, 10, 150e3), limited(kRate, 10, 150e3);
  std::vector<cf> a(4000), b(4000);
  ASSERT_EQ(full.process(in.data(), 20000, a.data(), a.size()), 2000u);
  EXPECT_EQ(limited.process(in.data(), 20000, b.data(), 123), 123u);
  EXPECT_EQ(limited.process(in.data(), 0, b.data(), 10), 0u);
  for (size_t k = 0; k < 123; ++k) EXPECT_EQ(a[k], b[k]);
  // The dropped outputs are lost, but the next call carries on from where the stream is.
  ASSERT_EQ(full.process(in.data() + 20000, 10000, a.data(), a.size()), 1000u);
  ASSERT_EQ(limited.process(in.data() + 20000, 10000, b.data(), b.size()), 1000u);
  for (size_t k = 0; k < 1000; ++k) EXPECT_EQ(a[k], b[k]) << k;
  EXPECT_EQ(limited.process(in.data(), 100, b.data(), 0), 0u);
}

TEST(Downconverter, SplitCallsMatchOneCallAndResetStartsAfresh) {
  const auto in = complexTone(-333e3, kRate, 40000, 0.7);
  Downconverter one(kRate, 10, 150e3);
  one.setOffsetHz(-330e3);
  const auto whole = run(one, in);
  ASSERT_EQ(whole.size(), 4000u);

  Downconverter split(kRate, 10, 150e3);
  split.setOffsetHz(-330e3);
  std::vector<cf> pieces;
  // Pieces that straddle the internal 8192-sample chunks and the decimation phase.
  const size_t sizes[] = {1, 7, 1024, 8191, 9000, 3, 21774};
  size_t pos = 0;
  std::vector<cf> buf(40000);
  for (size_t s : sizes) {
    const size_t got = split.process(in.data() + pos, s, buf.data(), buf.size());
    pieces.insert(pieces.end(), buf.begin(), buf.begin() + got);
    pos += s;
  }
  ASSERT_EQ(pos, in.size());
  ASSERT_EQ(pieces.size(), whole.size());
  for (size_t k = 0; k < whole.size(); ++k) ASSERT_LT(std::abs(pieces[k] - whole[k]), 1e-6f) << k;

  one.reset();
  const auto again = run(one, in);
  ASSERT_EQ(again.size(), whole.size());
  for (size_t k = 0; k < whole.size(); ++k) ASSERT_EQ(again[k], whole[k]) << k;
  EXPECT_DOUBLE_EQ(one.offsetHz(), -330e3);
}

}  // namespace
}  // namespace selvane::dsp
