/*
 * Builds RDS groups from station data and turns them into a sampled signal. The group builders
 * fill four 16-bit words. rdsEncodeBlock adds each word's check word XORed with an offset word,
 * and rdsAppendGroupBits flattens a group into 104 bits. RdsModulator concatenates the cycle's
 * bits once. On demand it codes them differentially into a small ring, sums table-shaped biphase
 * pulses around each output position on a 64-point-per-bit grid, and multiplies by the subcarrier
 * sine. Sample count, differential state, carrier phase and the grid cache all persist across
 * calls, so consecutive blocks join seamlessly; restart returns them to the start of the cycle.
 */
#include "tests/support/rds_encoder.h"

#include <algorithm>
#include <cmath>

namespace selvane::testkit {

namespace {
constexpr uint32_t kGenerator = 0x5B9;
constexpr int kPulseSpan = 8;     // bits each side of a symbol that its shaped pulse reaches
constexpr int kPulseRes = 256;    // table points per bit
// baseband reads symbols first..last, about 2 * kPulseSpan + 2 consecutive bits, while symbol
// keeps coding forward into the ring. A smaller ring would overwrite symbols that are still in the
// window.
constexpr size_t kRingSize = 64;  // > 2 * kPulseSpan + 2

// Impulse response of the transmit shaping cos(pi f td / 4), |f| <= 2/td, with td = 1.
double shapingImpulse(double t) {
  const double a = M_PI / 4.0;
  double den = a * a - (2.0 * M_PI * t) * (2.0 * M_PI * t);
  if (std::fabs(den) < 1e-9) {  // removable singularity at t = +-1/8
    // The function is finite at this point, so moving t by 1e-7 only avoids a division by zero and
    // barely changes the value.
    t += 1e-7;
    den = a * a - (2.0 * M_PI * t) * (2.0 * M_PI * t);
  }
  return 2.0 * a * std::cos(4.0 * M_PI * t) / den;
}

// For example, "RADIO" becomes "RADIO   " and "SELVANETEST" becomes "SELVANET".
std::string paddedPs(const std::string& ps) {
  std::string s = ps.substr(0, 8);
  s.resize(8, ' ');
  return s;
}

uint16_t charPair(const std::string& s, size_t pos) {
  // Positions past the end read as spaces. For example, "ABC" at pos 2 gives 'C' in the high byte
  // and ' ' in the low byte.
  auto at = [&](size_t i) -> uint16_t { return i < s.size() ? static_cast<uint8_t>(s[i]) : uint16_t{' '}; };
  return static_cast<uint16_t>((at(pos) << 8) | at(pos + 1));
}
}  // namespace

uint16_t rdsOffsetWord(RdsOffset offset) {
  switch (offset) {
    case RdsOffset::A: return 0x0FC;
    case RdsOffset::B: return 0x198;
    case RdsOffset::C: return 0x168;
    case RdsOffset::CPrime: return 0x350;
    case RdsOffset::D: return 0x1B4;
  }
  // Reached only for a value outside the enumerators.
  return 0;
}

// GF(2) long division. The information sits in bits 25..10, and each set bit from 25 down is
// cleared by XORing the generator shifted so that its bit 10 lands on it. The remainder is left in
// bits 9..0. For example, info 0 gives check word 0.
uint16_t rdsCheckWord(uint16_t info) {
  uint32_t reg = static_cast<uint32_t>(info) << 10;
  for (int bit = 25; bit >= 10; --bit)
    if (reg & (1u << bit)) reg ^= kGenerator << (bit - 10);
  return static_cast<uint16_t>(reg & 0x3FFu);
}

uint32_t rdsEncodeBlock(uint16_t info, RdsOffset offset) {
  // With info 0 the check word is 0, so the low 10 bits are just the offset word of that block
  // position.
  return (static_cast<uint32_t>(info) << 10) | ((rdsCheckWord(info) ^ rdsOffsetWord(offset)) & 0x3FFu);
}

void rdsAppendGroupBits(const RdsGroup& group, std::vector<uint8_t>& bits) {
  const RdsOffset offsets[4] = {RdsOffset::A, RdsOffset::B, group.versionB ? RdsOffset::CPrime : RdsOffset::C,
                                RdsOffset::D};
  for (int b = 0; b < 4; ++b) {
    const uint32_t block = rdsEncodeBlock(group.blocks[b], offsets[b]);
    // Each block goes out most significant bit first: 26 bits per block, 104 per group.
    for (int i = 25; i >= 0; --i) bits.push_back(static_cast<uint8_t>((block >> i) & 1u));
  }
}

uint16_t rdsBlockB(const RdsStation& station, int groupType, bool versionB) {
  // Group type goes in bits 15..12, version in bit 11, TP in bit 10 and PTY in bits 9..5; bits
  // 4..0 stay free for each group type. For example, type 0, version A, TP set and PTY 10 give
  // 0x0540.
  return static_cast<uint16_t>(((groupType & 0xF) << 12) | (versionB ? 1u << 11 : 0u) |
                               (station.tp ? 1u << 10 : 0u) | ((station.pty & 0x1Fu) << 5));
}

RdsGroup rdsGroup0A(const RdsStation& station, int segment) {
  const std::string ps = paddedPs(station.ps);
  RdsGroup g;
  g.blocks[0] = station.pi;
  // TA goes in bit 4 and the segment address in bits 1..0. The address is masked, so segment 5
  // acts as segment 1.
  g.blocks[1] = static_cast<uint16_t>(rdsBlockB(station, 0, false) | (station.ta ? 1u << 4 : 0u) | (segment & 3));
  g.blocks[2] = 0xE0CD;  // alternative-frequency pair: "no AF" filler
  // Segment s carries PS bytes 2s and 2s+1; for example, segment 3 carries bytes 6 and 7.
  g.blocks[3] = charPair(ps, static_cast<size_t>(2 * (segment & 3)));
  return g;
}

RdsGroup rdsGroup0B(const RdsStation& station, int segment) {
  // Starts from the 0A group, sets the version bit and puts PI in block C, which is then sent with
  // offset C'.
  RdsGroup g = rdsGroup0A(station, segment);
  g.blocks[1] = static_cast<uint16_t>(g.blocks[1] | (1u << 11));
  g.blocks[2] = station.pi;
  g.versionB = true;
  return g;
}

RdsGroup rdsGroup2A(const RdsStation& station, int address) {
  RdsGroup g;
  g.blocks[0] = station.pi;
  g.blocks[1] = static_cast<uint16_t>(rdsBlockB(station, 2, false) | (station.textAb ? 1u << 4 : 0u) | (address & 0xF));
  // Address a carries text bytes 4a..4a+3 across blocks C and D. The address is masked to 0..15,
  // so these groups cover at most 64 bytes.
  const size_t pos = static_cast<size_t>(4 * (address & 0xF));
  g.blocks[2] = charPair(station.radiotext, pos);
  g.blocks[3] = charPair(station.radiotext, pos + 2);
  return g;
}

RdsGroup rdsGroup2B(const RdsStation& station, int address) {
  RdsGroup g;
  g.blocks[0] = station.pi;
  g.blocks[1] = static_cast<uint16_t>(rdsBlockB(station, 2, true) | (station.textAb ? 1u << 4 : 0u) | (address & 0xF));
  g.blocks[2] = station.pi;
  // In version B only block D carries text: bytes 2a and 2a+1.
  g.blocks[3] = charPair(station.radiotext, static_cast<size_t>(2 * (address & 0xF)));
  g.versionB = true;
  return g;
}

int rdsRadioTextSegments(const RdsStation& station) {
  // A 10-byte text needs (10 + 3) / 4 = 3 groups in 2A and 5 in 2B. Text beyond 64 or 32 bytes is
  // not counted.
  const size_t perGroup = station.radiotextVersionB ? 2 : 4;
  const size_t len = std::min<size_t>(station.radiotext.size(), station.radiotextVersionB ? 32 : 64);
  return static_cast<int>((len + perGroup - 1) / perGroup);
}

std::vector<RdsGroup> rdsGroupCycle(const RdsStation& station) {
  std::vector<RdsGroup> cycle;
  const int segments = rdsRadioTextSegments(station);
  // Without text, one pass of four 0A groups still runs, so the cycle is never empty. With 3
  // segments the cycle has 15 groups.
  const int passes = std::max(1, segments);
  for (int r = 0; r < passes; ++r) {
    for (int s = 0; s < 4; ++s) cycle.push_back(rdsGroup0A(station, s));
    if (segments > 0)
      cycle.push_back(station.radiotextVersionB ? rdsGroup2B(station, r) : rdsGroup2A(station, r));
  }
  return cycle;
}

// previous is the coded level before the first bit. For example, bits 1,0,1 from previous 0 code
// to 1,1,0.
std::vector<uint8_t> rdsDifferentialEncode(const std::vector<uint8_t>& bits, uint8_t previous) {
  std::vector<uint8_t> out(bits.size());
  for (size_t i = 0; i < bits.size(); ++i) {
    previous = static_cast<uint8_t>((bits[i] ^ previous) & 1u);
    out[i] = previous;
  }
  return out;
}

RdsModulator::RdsModulator(const RdsStation& station, const RdsModulatorConfig& config)
    : RdsModulator(rdsGroupCycle(station), config) {}

RdsModulator::RdsModulator(const std::vector<RdsGroup>& cycle, const RdsModulatorConfig& config)
    : config_(config) {
  // The bits are laid out once here. symbol() reads them modulo their count, which repeats the
  // cycle forever; an empty cycle yields silence.
  for (const RdsGroup& g : cycle) rdsAppendGroupBits(g, cycleBits_);
  buildPulse();
  restart();
}

void RdsModulator::restart() {
  ring_.assign(kRingSize, 0);
  nextBit_ = 0;
  diffState_ = 0;
  sample_ = 0;
  carrierPhase_ = 0.0;
  // With -2, the first call (k = 0) is not taken as a one-step advance, which would need -1, so
  // both grid values are computed fresh.
  gridIndex_ = -2;
  gridValue_[0] = gridValue_[1] = 0.0;
}

void RdsModulator::buildPulse() {
  // Biphase symbol: +impulse at 0 and -impulse half a bit later, both shaped.
  const int points = (2 * kPulseSpan + 1) * kPulseRes + 1;
  pulse_.resize(static_cast<size_t>(points));
  double peak = 0.0;
  std::vector<double> p(pulse_.size());
  for (int j = 0; j < points; ++j) {
    const double t = static_cast<double>(j) / kPulseRes - kPulseSpan;
    p[static_cast<size_t>(j)] = shapingImpulse(t) - shapingImpulse(t - 0.5);
    peak = std::max(peak, std::fabs(p[static_cast<size_t>(j)]));
  }
  // Scaling to a peak of 1 makes config amplitude the peak of an isolated symbol.
  for (size_t j = 0; j < p.size(); ++j) pulse_[j] = static_cast<float>(p[j] / peak);
}

// Codes bits lazily up to bitIndex: a coded 1 becomes +1 and a coded 0 becomes -1. Negative
// indices lie before the start and contribute nothing.
int8_t RdsModulator::symbol(int64_t bitIndex) {
  if (bitIndex < 0 || cycleBits_.empty()) return 0;
  while (nextBit_ <= static_cast<uint64_t>(bitIndex)) {
    diffState_ = static_cast<uint8_t>((cycleBits_[nextBit_ % cycleBits_.size()] ^ diffState_) & 1u);
    ring_[nextBit_ % kRingSize] = diffState_ ? 1 : -1;
    ++nextBit_;
  }
  return ring_[static_cast<uint64_t>(bitIndex) % kRingSize];
}

double RdsModulator::baseband(double u) {
  // Symbol i reaches u in [i - 8, i + 9]. For example, u = 10.5 gives first = floor(1.5) + 1 = 2
  // and last = floor(18.5) = 18.
  const int64_t first = static_cast<int64_t>(std::floor(u - kPulseSpan - 1.0)) + 1;
  const int64_t last = static_cast<int64_t>(std::floor(u + kPulseSpan));
  double v = 0.0;
  for (int64_t i = std::max<int64_t>(first, 0); i <= last; ++i) {
    // x is the table position of t = u - i, shifted by kPulseSpan bits so that the table starts at
    // 0.
    const double x = (u - static_cast<double>(i) + kPulseSpan) * kPulseRes;
    if (x < 0.0) continue;
    const size_t j = static_cast<size_t>(x);
    // The table's last point has no right neighbour to interpolate with, so it is skipped.
    if (j + 1 >= pulse_.size()) continue;
    const double f = x - static_cast<double>(j);
    v += symbol(i) * (pulse_[j] + (pulse_[j + 1] - pulse_[j]) * f);
  }
  return v;
}

double RdsModulator::gridBaseband(double u) {
  // The baseband is band-limited to 2.4 kHz: evaluate it on a grid of kGridPerBit points per bit
  // and interpolate linearly, so high output rates cost one interpolation per sample.
  const double g = u * kGridPerBit;
  const int64_t k = static_cast<int64_t>(std::floor(g));
  // Moving ahead one grid step reuses the old right value as the new left one, which costs one
  // baseband call. Any other jump, such as after restart, computes both values.
  if (k != gridIndex_) {
    if (k == gridIndex_ + 1) {
      gridValue_[0] = gridValue_[1];
    } else {
      gridValue_[0] = baseband(static_cast<double>(k) / kGridPerBit);
    }
    gridValue_[1] = baseband(static_cast<double>(k + 1) / kGridPerBit);
    gridIndex_ = k;
  }
  const double f = g - static_cast<double>(k);
  return gridValue_[0] + (gridValue_[1] - gridValue_[0]) * f;
}

void RdsModulator::addTo(float* out, size_t n) {
  // The carrier phase is counted in cycles; 57000 / 250000 gives 0.228 cycles per sample.
  const double carrierStep = config_.subcarrierHz / config_.sampleRateHz;
  for (size_t k = 0; k < n; ++k, ++sample_) {
    // u is the position in bits. At 250 kHz and 1187.5 bit/s, one bit spans about 210.5 samples.
    const double u = static_cast<double>(sample_) / config_.sampleRateHz * config_.bitRateHz;
    out[k] += static_cast<float>(config_.amplitude * gridBaseband(u) * std::sin(2.0 * M_PI * carrierPhase_));
    carrierPhase_ += carrierStep;
    // Keeping the phase in [0, 1) stops it from growing and losing precision over long runs.
    carrierPhase_ -= std::floor(carrierPhase_);
  }
}

// Shares sample_ and the grid cache with addTo, so both calls advance one position in the stream.
void RdsModulator::addBasebandTo(float* out, size_t n) {
  for (size_t k = 0; k < n; ++k, ++sample_) {
    const double u = static_cast<double>(sample_) / config_.sampleRateHz * config_.bitRateHz;
    out[k] += static_cast<float>(config_.amplitude * gridBaseband(u));
  }
}

}  // namespace selvane::testkit
