#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "dsp/rds_decoder.h"
#include "tests/support/fm_composite.h"
#include "tests/support/rds_encoder.h"

using namespace selvane::dsp;
using namespace selvane::testkit;

namespace {

constexpr double kRate = 250000.0;
const std::string kText = "Selvane RDS test: 57 kHz biphase\r";

RdsStation testStation() {
  RdsStation s;
  s.pi = 0xC201;
  s.ps = "SELVTEST";
  s.pty = 10;
  s.tp = true;
  s.radiotext = kText;
  return s;
}

CompositeSpec testComposite() {
  CompositeSpec c;
  c.sampleRateHz = kRate;
  c.station = testStation();
  c.leftAmplitude = 0.3;
  c.rightAmplitude = 0.3;
  c.rightHz = 1000.0;
  return c;
}

// Feeds the decoder in 10 ms blocks; returns the time in seconds at which PS became valid (or -1).
double feed(RdsDecoder& dec, const std::vector<float>& x) {
  const size_t block = static_cast<size_t>(kRate / 100);
  double psAt = -1.0;
  for (size_t pos = 0; pos < x.size(); pos += block) {
    const size_t n = std::min(block, x.size() - pos);
    EXPECT_EQ(dec.process(x.data() + pos, n), n);
    if (psAt < 0 && dec.state.psValid) psAt = static_cast<double>(pos + n) / kRate;
  }
  return psAt;
}

// Pushes the 104 information-level bits of a group; blocks whose bit in `corrupt` is set get one
// information bit flipped so that their check fails.
void pushGroup(RdsDecoder& dec, const RdsGroup& g, unsigned corrupt = 0) {
  std::vector<uint8_t> bits;
  rdsAppendGroupBits(g, bits);
  for (int b = 0; b < 4; ++b)
    if (corrupt & (1u << b)) bits[static_cast<size_t>(26 * b + 3)] ^= 1u;
  for (uint8_t bit : bits) dec.pushBit(bit != 0);
}

// A decoder that has just reached synchronisation at the start of a group.
void syncUp(RdsDecoder& dec, const RdsStation& st) {
  pushGroup(dec, rdsGroup0A(st, 0));  // A, B, C confirm; D completes a group without A and B
  ASSERT_TRUE(dec.synced());
  ASSERT_EQ(dec.state.groups, 0u);
}

}  // namespace

TEST(RdsSyndrome, OffsetsAndSingleBitErrors) {
  const RdsOffset offsets[] = {RdsOffset::A, RdsOffset::B, RdsOffset::C, RdsOffset::CPrime, RdsOffset::D};
  const int positions[] = {0, 1, 2, 2, 3};
  for (uint16_t info : {uint16_t{0x0000}, uint16_t{0xC201}, uint16_t{0xFFFF}, uint16_t{0x2410}}) {
    for (int o = 0; o < 5; ++o) {
      const uint32_t block = rdsEncodeBlock(info, offsets[o]);
      const uint16_t syn = rdsSyndrome(block);
      EXPECT_EQ(syn, rdsOffsetWord(offsets[o]));
      for (int pos = 0; pos < 4; ++pos) EXPECT_EQ(rdsOffsetMatches(syn, pos), pos == positions[o]);
      // A single flipped bit never passes as the block's own offset. For A and B it matches no
      // offset at all (nor for C'); C and D differ by exactly the syndrome of information bit 8 (bit 18 here).
      for (int bit = 0; bit < 26; ++bit) {
        const uint16_t bad = rdsSyndrome(block ^ (1u << bit));
        for (int pos = 0; pos < 4; ++pos) {
          const bool allowed = bit == 18 && ((o == 2 && pos == 3) || (o == 4 && pos == 2));
          EXPECT_EQ(rdsOffsetMatches(bad, pos), allowed) << "offset " << o << " bit " << bit << " pos " << pos;
        }
      }
    }
  }
  EXPECT_EQ(rdsSyndrome(rdsEncodeBlock(0x1234, RdsOffset::A)), 0x0FC);
}

TEST(RdsDecoder, ConstructionAtReceiverRates) {
  RdsDecoder a(250000.0);
  EXPECT_EQ(a.decimation(), 13u);
  EXPECT_EQ(a.channelTaps(), 517u);
  EXPECT_DOUBLE_EQ(a.basebandRateHz(), 250000.0 / 13.0);
  RdsDecoder b(200000.0);
  EXPECT_EQ(b.decimation(), 10u);
  EXPECT_EQ(b.channelTaps(), 413u);
  EXPECT_DOUBLE_EQ(b.timingStep(), 2375.0 / 20000.0);
  EXPECT_EQ(b.process(nullptr, 10), 0u);
  float x = 0.0f;
  EXPECT_EQ(b.process(&x, 0), 0u);
}

TEST(RdsDecoder, CleanCompositeDecodesExactly) {
  RdsDecoder dec(kRate);
  const auto x = synthesizeComposite(testComposite(), static_cast<size_t>(5.0 * kRate));
  const double psAt = feed(dec, x);
  EXPECT_TRUE(dec.synced());
  const RdsState& s = dec.state;
  EXPECT_TRUE(s.piValid);
  EXPECT_EQ(s.pi, 0xC201);
  EXPECT_TRUE(s.psValid);
  EXPECT_EQ(s.ps, "SELVTEST");
  EXPECT_EQ(s.pty, 10);
  EXPECT_TRUE(s.tp);
  EXPECT_FALSE(s.ta);
  EXPECT_EQ(s.radiotext, "Selvane RDS test: 57 kHz biphase");
  EXPECT_EQ(s.blockErrors, 0u);
  // 5 s carry about 57 groups; acquisition may cost the first one or two.
  EXPECT_GE(s.groups, 50u);
  EXPECT_GT(psAt, 0.0);
  EXPECT_LE(psAt, 1.5);

  // Reset returns to the constructed state; the same signal decodes again.
  dec.reset();
  EXPECT_FALSE(dec.synced());
  EXPECT_FALSE(dec.state.piValid);
  EXPECT_EQ(dec.state.groups, 0u);
  EXPECT_TRUE(dec.state.ps.empty());
  feed(dec, std::vector<float>(x.begin(), x.begin() + static_cast<ptrdiff_t>(2.0 * kRate)));
  EXPECT_EQ(dec.state.ps, "SELVTEST");
}

TEST(RdsDecoder, ToleratesCarrierRateAndNoise) {
  struct Case {
    const char* name;
    double offsetHz;
    double rateError;
    double noiseRms;
  };
  const Case cases[] = {
      {"subcarrier +100 Hz", 100.0, 0.0, 0.0}, {"subcarrier -100 Hz", -100.0, 0.0, 0.0},
      {"bit rate +1 %", 0.0, 0.01, 0.0},      {"bit rate -1 %", 0.0, -0.01, 0.0},
      {"noise", 0.0, 0.0, 0.07},               {"noise, offset and rate", 80.0, -0.008, 0.05},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CompositeSpec shape = testComposite();
    shape.rdsSubcarrierOffsetHz = c.offsetHz;
    shape.rdsBitRateError = c.rateError;
    shape.noiseRms = c.noiseRms;
    shape.stereo = true;
    shape.leftAmplitude = 0.4;
    shape.rightAmplitude = 0.2;
    RdsDecoder dec(kRate);
    const double psAt = feed(dec, synthesizeComposite(shape, static_cast<size_t>(5.0 * kRate)));
    EXPECT_TRUE(dec.synced());
    EXPECT_EQ(dec.state.pi, 0xC201);
    EXPECT_EQ(dec.state.ps, "SELVTEST");
    EXPECT_EQ(dec.state.pty, 10);
    EXPECT_EQ(dec.state.radiotext, "Selvane RDS test: 57 kHz biphase");
    EXPECT_GT(psAt, 0.0);
    EXPECT_LE(psAt, 2.0);
    EXPECT_LE(dec.state.blockErrors, dec.state.groups / 4);
  }
}

TEST(RdsDecoder, SilenceProducesNothing) {
  RdsDecoder dec(kRate);
  std::vector<float> zeros(static_cast<size_t>(kRate), 0.0f);
  feed(dec, zeros);
  EXPECT_FALSE(dec.synced());
  EXPECT_EQ(dec.state.groups, 0u);
  EXPECT_EQ(dec.carrierFrequency(), 0.0);
}

TEST(RdsSynchroniser, ThreeBlocksToSyncAndFirstGroupIncomplete) {
  const RdsStation st = testStation();
  RdsDecoder dec(kRate);
  const RdsGroup g = rdsGroup0A(st, 0);
  std::vector<uint8_t> bits;
  rdsAppendGroupBits(g, bits);
  for (size_t i = 0; i < 78; ++i) dec.pushBit(bits[i] != 0);
  EXPECT_TRUE(dec.synced());  // A found, B and C confirm it
  EXPECT_EQ(dec.state.groups, 0u);
  for (size_t i = 78; i < 104; ++i) dec.pushBit(bits[i] != 0);
  EXPECT_EQ(dec.state.groups, 0u);  // group with A and B invalid is not counted
  EXPECT_FALSE(dec.state.piValid);
  pushGroup(dec, rdsGroup0A(st, 1));
  EXPECT_EQ(dec.state.groups, 1u);
  EXPECT_EQ(dec.state.pi, 0xC201);
  EXPECT_EQ(dec.state.blockErrors, 0u);
}

TEST(RdsSynchroniser, KeepsSyncForSevenBadBlocksAndLosesItOnTheEighth) {
  const RdsStation st = testStation();
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  pushGroup(dec, rdsGroup0A(st, 0), 0xF);  // 4 bad
  pushGroup(dec, rdsGroup0A(st, 1), 0x7);  // 3 more bad, D good
  EXPECT_TRUE(dec.synced());
  EXPECT_EQ(dec.state.blockErrors, 7u);
  EXPECT_EQ(dec.state.groups, 0u);

  // A good block resets the run: seven more bad blocks are still tolerated.
  pushGroup(dec, rdsGroup0A(st, 2), 0xF);
  pushGroup(dec, rdsGroup0A(st, 3), 0x7);
  EXPECT_TRUE(dec.synced());
  EXPECT_EQ(dec.state.blockErrors, 14u);

  pushGroup(dec, rdsGroup0A(st, 0), 0xF);
  pushGroup(dec, rdsGroup0A(st, 1), 0xF);  // its block D is the eighth bad block in a row
  EXPECT_FALSE(dec.synced());
  EXPECT_EQ(dec.state.blockErrors, 22u);

  // Errors are not counted while searching; clean groups bring sync back.
  const uint32_t errors = dec.state.blockErrors;
  pushGroup(dec, rdsGroup0A(st, 2));
  pushGroup(dec, rdsGroup0A(st, 3));
  EXPECT_TRUE(dec.synced());
  EXPECT_EQ(dec.state.blockErrors, errors);
}

TEST(RdsGroups, ProgrammeServiceNeedsAllFourSegments) {
  RdsStation st = testStation();
  st.ta = true;
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  for (int s = 0; s < 3; ++s) pushGroup(dec, rdsGroup0A(st, s));
  EXPECT_FALSE(dec.state.psValid);
  EXPECT_TRUE(dec.state.ps.empty());
  EXPECT_TRUE(dec.state.ta);
  EXPECT_TRUE(dec.state.tp);
  EXPECT_EQ(dec.state.pty, 10);
  pushGroup(dec, rdsGroup0A(st, 3));
  EXPECT_TRUE(dec.state.psValid);
  EXPECT_EQ(dec.state.ps, "SELVTEST");

  // A later segment replaces two characters at once.
  RdsStation other = st;
  other.ps = "SELVxyST";
  other.ta = false;
  pushGroup(dec, rdsGroup0A(other, 2));
  EXPECT_EQ(dec.state.ps, "SELVxyST");
  EXPECT_FALSE(dec.state.ta);

  // A damaged block D leaves the characters alone but the group still counts.
  const uint32_t groups = dec.state.groups;
  pushGroup(dec, rdsGroup0A(st, 2), 0x8);
  EXPECT_EQ(dec.state.ps, "SELVxyST");
  EXPECT_EQ(dec.state.groups, groups + 1);
  // A damaged block B drops the whole group.
  pushGroup(dec, rdsGroup0A(st, 2), 0x2);
  EXPECT_EQ(dec.state.ps, "SELVxyST");
  EXPECT_EQ(dec.state.groups, groups + 1);
}

TEST(RdsGroups, ControlBytesBecomeSpacesAndHighBytesAreKept) {
  RdsStation st = testStation();
  st.ps = std::string("AB\x07" "D\x7F" "\xC4\xE9\x80", 8);
  st.radiotext = std::string("Caf\xE9\x01" "ok\r", 8);
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  for (int s = 0; s < 4; ++s) pushGroup(dec, rdsGroup0A(st, s));
  for (int a = 0; a < 2; ++a) pushGroup(dec, rdsGroup2A(st, a));
  EXPECT_EQ(dec.state.ps, std::string("AB D \xC4\xE9\x80", 8));
  EXPECT_EQ(dec.state.radiotext, std::string("Caf\xE9 ok", 7));
}

TEST(RdsGroups, RadioTextAssemblyAndAbToggle) {
  RdsStation st = testStation();
  st.radiotext = "Hello\r";
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  pushGroup(dec, rdsGroup2A(st, 0));
  EXPECT_EQ(dec.state.radiotext, "Hell");
  pushGroup(dec, rdsGroup2A(st, 1));
  EXPECT_EQ(dec.state.radiotext, "Hello");  // ends at the carriage return

  // Text received at 0-3 and 8-11 shows only the contiguous start until 4-7 arrive.
  st.radiotext = "abcdefghijkl";
  pushGroup(dec, rdsGroup2A(st, 0));
  pushGroup(dec, rdsGroup2A(st, 2));
  EXPECT_EQ(dec.state.radiotext, "abcdo");  // old position 4 ('o' of Hello) is still marked
  st.textAb = true;                          // new message: flag toggles, buffer clears
  pushGroup(dec, rdsGroup2A(st, 0));
  pushGroup(dec, rdsGroup2A(st, 2));
  EXPECT_EQ(dec.state.radiotext, "abcd");
  pushGroup(dec, rdsGroup2A(st, 1));
  EXPECT_EQ(dec.state.radiotext, "abcdefghijkl");

  // Toggling the flag empties the text immediately, even when the group brings no characters.
  st.textAb = false;
  pushGroup(dec, rdsGroup2A(st, 0), 0xC);
  EXPECT_EQ(dec.state.radiotext, "");

  // Version B carries two characters per group.
  st.radiotextVersionB = true;
  st.radiotext = "2B text";
  for (int a = 0; a < 4; ++a) pushGroup(dec, rdsGroup2B(st, a));
  EXPECT_EQ(dec.state.radiotext, "2B text");
}

TEST(RdsGroups, VersionBCarriesPiInBlockC) {
  RdsStation st = testStation();
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  EXPECT_FALSE(dec.state.piValid);
  st.pi = 0xD3A1;
  pushGroup(dec, rdsGroup0B(st, 0), 0x1);  // block A damaged
  EXPECT_TRUE(dec.state.piValid);
  EXPECT_EQ(dec.state.pi, 0xD3A1);
}

TEST(RdsGroups, OtherGroupTypesOnlyCount) {
  RdsStation st = testStation();
  RdsDecoder dec(kRate);
  syncUp(dec, st);
  RdsGroup g;
  g.blocks[0] = st.pi;
  g.blocks[1] = rdsBlockB(st, 4, false);  // clock-time group
  g.blocks[2] = 0x1234;
  g.blocks[3] = 0x5678;
  pushGroup(dec, g);
  EXPECT_EQ(dec.state.groups, 1u);
  EXPECT_TRUE(dec.state.ps.empty());
  EXPECT_TRUE(dec.state.radiotext.empty());
}
