// One NaN or infinity in the composite must not end stereo or RDS decoding for good.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <vector>

#include "dsp/fm_stereo_decoder.h"
#include "dsp/rds_decoder.h"
#include "tests/support/fm_composite.h"

using namespace selvane::dsp;
using namespace selvane::testkit;

namespace {

constexpr double kRate = 250000.0;
constexpr size_t kBlock = 2500;  // 10 ms
// Two whole seconds: every tone, the pilot and the subcarriers end on a whole cycle, so the
// second station's composite joins the first without a step.
const size_t kFault = static_cast<size_t>(2.0 * kRate);
const size_t kSecondFault = kFault + 700;

CompositeSpec station(const char* ps) {
  CompositeSpec c;
  c.sampleRateHz = kRate;
  c.stereo = true;
  c.leftAmplitude = 0.4;
  c.station.ps = ps;
  c.rdsSubcarrierOffsetHz = 20.0;
  return c;
}

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

struct Fault {
  const char* label;
  float first, second;  // written at kFault and kSecondFault (0: left alone)
};
const Fault kFaults[] = {{"nan", kNaN, 0.0f}, {"inf", kInf, 0.0f}, {"nan_then_inf", kNaN, kInf}};

// "SELVTEST" for two seconds, then "NANPROOF" for three, with the bad samples right after the
// change, so the new name can only appear when decoding survived them. The subcarrier is a little
// off, so a loop that stopped following it loses the data.
std::vector<float> faultyComposite(const Fault& fault) {
  std::vector<float> x = synthesizeComposite(station("SELVTEST"), kFault);
  const std::vector<float> after = synthesizeComposite(station("NANPROOF"), static_cast<size_t>(3.0 * kRate));
  x.insert(x.end(), after.begin(), after.end());
  x[kFault] = fault.first;
  if (fault.second != 0.0f) x[kSecondFault] = fault.second;
  return x;
}

void expectStereoRecovers(const Fault& fault) {
  SCOPED_TRACE(fault.label);
  const std::vector<float> x = faultyComposite(fault);
  FmStereoDecoder dec(kRate);
  std::vector<float> left(kBlock), right(kBlock);
  size_t lastNonFinite = 0;
  size_t stereoBackAt = 0;
  for (size_t pos = 0; pos + kBlock <= x.size(); pos += kBlock) {
    ASSERT_EQ(dec.process(x.data() + pos, kBlock, left.data(), right.data()), kBlock);
    for (size_t i = 0; i < kBlock; ++i) {
      if (!std::isfinite(left[i]) || !std::isfinite(right[i])) lastNonFinite = pos + i;
    }
    if (pos >= kFault && stereoBackAt == 0 && dec.pilotLocked() && dec.blend() == 1.0) stereoBackAt = pos + kBlock;
  }
  EXPECT_LT(lastNonFinite, kSecondFault + kBlock) << "output finite again within a block";
  EXPECT_TRUE(std::isfinite(dec.loopFrequency()));
  ASSERT_GT(stereoBackAt, 0u) << "stereo never came back";
  EXPECT_LE(static_cast<double>(stereoBackAt - kSecondFault) / kRate, 2.0);

  // Separation is back too: the right channel carries little of the left-only tone.
  std::vector<float> l(static_cast<size_t>(kRate / 2)), r(l.size());
  const std::vector<float> tail = synthesizeComposite(station("NANPROOF"), l.size());
  dec.process(tail.data(), tail.size(), l.data(), r.data());
  double el = 0, er = 0;
  for (size_t i = 0; i < l.size(); ++i) {
    el += static_cast<double>(l[i]) * l[i];
    er += static_cast<double>(r[i]) * r[i];
  }
  EXPECT_GT(10.0 * std::log10(el / er), 20.0);
}

void expectRdsRecovers(const Fault& fault) {
  SCOPED_TRACE(fault.label);
  const std::vector<float> x = faultyComposite(fault);
  RdsDecoder dec(kRate);
  size_t newNameAt = 0;
  for (size_t pos = 0; pos < x.size(); pos += kBlock) {
    const size_t n = std::min(kBlock, x.size() - pos);
    dec.process(x.data() + pos, n);
    if (pos + n == kFault) {
      ASSERT_EQ(dec.state.ps, "SELVTEST") << "decoded before the fault";
    }
    if (newNameAt == 0 && dec.state.ps == "NANPROOF") newNameAt = pos + n;
  }
  ASSERT_GT(newNameAt, 0u) << "PS never decoded after the bad samples";
  EXPECT_LE(static_cast<double>(newNameAt - kSecondFault) / kRate, 2.0);
  EXPECT_TRUE(dec.synced());
  EXPECT_TRUE(std::isfinite(dec.carrierFrequency()));
}

TEST(NonFiniteComposite, StereoDecoderRecovers) {
  for (const Fault& fault : kFaults) expectStereoRecovers(fault);
}

TEST(NonFiniteComposite, RdsDecoderRecovers) {
  for (const Fault& fault : kFaults) expectRdsRecovers(fault);
}

}  // namespace
