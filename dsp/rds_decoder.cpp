/*
 * Decodes RDS from an FM composite signal. Each chunk is shifted down by 57 kHz, low-pass filtered
 * and decimated. Each baseband sample then passes through a Costas loop for the suppressed carrier
 * and a zero-crossing timing loop that averages half-symbols. A pairing step turns half-symbol
 * differences into differentially decoded bits. pushBit tracks block sync from the 10-bit
 * syndrome, pushBlock collects four blocks into a group, and decodeGroup updates state with PI,
 * TP, PTY, the programme service name and radiotext. repairState runs after each chunk and
 * restores loop values that went non-finite.
 */
#include "dsp/rds_decoder.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "dsp/window.h"

namespace selvane::dsp {

namespace {

constexpr uint32_t kGenerator = 0x5B9;  // x^10 + x^8 + x^7 + x^5 + x^4 + x^3 + 1
constexpr uint32_t kBlockMask = (1u << 26) - 1;
// The number of consecutive failing blocks allowed while synchronised; the eighth one drops back
// to searching.
constexpr int kBadBlocksToLoseSync = 8;
constexpr double kTwoPi = 2.0 * M_PI;

uint64_t channelDecimation(double rate) {
  // Decimates to a channel rate of at least 19 kHz. For example, 228000 Hz gives 12 and a 19000 Hz
  // channel rate; rates under 19000 are not decimated.
  double d = std::floor(rate / 19000.0);
  return d < 1.0 ? 1 : static_cast<uint64_t>(d);
}

std::vector<float> channelTapsFor(double rate) {
  // Sized for a 1600 Hz transition at the input rate, with a 3200 Hz cut-off. For example, at
  // 228000 Hz, ceil(470.25) = 471 taps, which is already odd.
  double n = std::ceil(3.3 * rate / 1600.0);
  uint64_t taps = static_cast<uint64_t>(std::clamp(n, 63.0, 4095.0));
  if (taps % 2 == 0) ++taps;
  double cutoff = std::clamp(3200.0 / rate, 1e-6, 0.45);
  return designLowpass(taps, cutoff, kHamming);
}

// Bytes below 0x20 and DEL show as spaces; everything else, 0x80 upwards included, is kept.
inline char displayByte(uint8_t b) { return (b < 0x20 || b == 0x7F) ? ' ' : static_cast<char>(b); }

}  // namespace

uint16_t rdsSyndrome(uint32_t block) {
  // Long division of the 16 data bits (bits 25..10) by the generator leaves the CRC in the low 10
  // bits. XOR with the received check bits then yields the offset word when the block is
  // error-free.
  uint32_t reg = ((block >> 10) & 0xFFFFu) << 10;
  for (int bit = 25; bit >= 10; --bit) {
    if (reg & (1u << bit)) reg ^= kGenerator << (bit - 10);
  }
  return static_cast<uint16_t>((reg ^ block) & 0x3FFu);
}

bool rdsOffsetMatches(uint16_t syndrome, int position) {
  switch (position) {
    case 0: return syndrome == kRdsOffsetA;
    case 1: return syndrome == kRdsOffsetB;
    // Position 2 also accepts C', which version B groups carry in place of C.
    case 2: return syndrome == kRdsOffsetC || syndrome == kRdsOffsetCPrime;
    case 3: return syndrome == kRdsOffsetD;
    default: return false;
  }
}

RdsDecoder::RdsDecoder(double rateHz)
    : rate_(rateHz),
      fd_(rateHz / static_cast<double>(channelDecimation(rateHz))),
      channel_(channelTapsFor(rateHz), channelDecimation(rateHz)) {
  // The negative frequency moves the 57 kHz subcarrier down to zero frequency.
  osc_.setFrequency(-57000.0, rate_);
  // Loop gains come from a 25 Hz natural frequency at the decimated rate: proportional 2*zeta*wn
  // with zeta about 0.707, integral wn squared. The frequency term is limited to ±150 Hz.
  double wn = kTwoPi * 25.0 / fd_;
  k1_ = std::sqrt(2.0) * wn;
  k2_ = wn * wn;
  omegaMax_ = kTwoPi * 150.0 / fd_;
  // The timing step is in half-symbols per sample. At 1187.5 bit/s there are 2375 half-symbols per
  // second, which at 19000 Hz is 0.125, or eight samples per half-symbol.
  nominalStep_ = 2375.0 / fd_;
  mixed_.resize(kChunk);
  // Room for the largest decimated output of one chunk, plus one.
  filtered_.resize(kChunk / channel_.decimation() + 1);
  reset();
}

void RdsDecoder::reset() {
  osc_.reset();
  channel_.reset();
  std::fill(mixed_.begin(), mixed_.end(), std::complex<float>{});
  std::fill(filtered_.begin(), filtered_.end(), std::complex<float>{});

  theta_ = 0.0;
  omega_ = 0.0;
  power_ = 0.0;
  powerCount_ = 0;

  phase_ = 0.0;
  step_ = nominalStep_;
  correction_ = 0.0;
  prevI_ = 0.0;
  havePrevI_ = false;

  sum_ = 0.0;
  weight_ = 0.0;
  prevHalf_ = 0.0;
  havePrevHalf_ = false;
  halfCount_ = 0;
  energy_[0] = energy_[1] = 0.0;
  pairing_ = 0;
  prevPolarity_ = false;
  havePrevPolarity_ = false;

  shift_ = 0;
  bitsReceived_ = 0;
  syncState_ = kSearching;
  countdown_ = 0;
  confirmationsLeft_ = 0;
  expectedBlock_ = 0;
  blockPosition_ = 0;
  badBlocks_ = 0;
  clearGroup();

  std::memset(psBuffer_, ' ', sizeof psBuffer_);
  psMask_ = 0;
  std::memset(rtBuffer_, ' ', sizeof rtBuffer_);
  rtMask_ = 0;
  rtFlagSeen_ = false;
  rtFlag_ = false;

  state = RdsState{};
  state.radiotext.reserve(64);  // assembling the text never allocates afterwards
}

size_t RdsDecoder::process(const float* composite, size_t n) {
  if (composite == nullptr || n == 0) return 0;
  size_t done = 0;
  while (done < n) {
    const size_t k = std::min(kChunk, n - done);
    for (size_t i = 0; i < k; ++i) {
      const float x = composite[done + i];
      mixed_[i] = {std::isfinite(x) ? x : 0.0f, 0.0f};  // a non-finite sample counts as silence
    }
    osc_.mix(mixed_.data(), mixed_.data(), k);
    const size_t m = channel_.process(mixed_.data(), k, filtered_.data());
    for (size_t i = 0; i < m; ++i) processBaseband(filtered_[i]);
    repairState();
    done += k;
  }
  return n;
}

void RdsDecoder::repairState() {
  if (!std::isfinite(theta_) || !std::isfinite(omega_)) theta_ = omega_ = 0.0;
  if (!std::isfinite(power_)) {
    power_ = 0.0;
    powerCount_ = 0;
  }
  if (!std::isfinite(phase_) || !std::isfinite(step_) || !std::isfinite(sum_) || !std::isfinite(weight_) ||
      !std::isfinite(prevI_) || !std::isfinite(prevHalf_) || !std::isfinite(energy_[0]) ||
      !std::isfinite(energy_[1])) {
    phase_ = 0.0;
    step_ = nominalStep_;
    correction_ = 0.0;
    prevI_ = 0.0;
    havePrevI_ = false;
    sum_ = weight_ = prevHalf_ = 0.0;
    havePrevHalf_ = false;
    energy_[0] = energy_[1] = 0.0;
  }
}

void RdsDecoder::processBaseband(std::complex<float> zf) {
  // The channel filter can overflow on finite but absurd input; such a sample is silence too.
  const bool finite = std::isfinite(zf.real()) && std::isfinite(zf.imag());
  const double zr = finite ? zf.real() : 0.0, zi = finite ? zf.imag() : 0.0;

  // Running mean power: a true average over the first 400 samples, then an exponential average
  // with weight 1/400.
  powerCount_ = std::min<uint32_t>(powerCount_ + 1, 400);
  power_ += (zr * zr + zi * zi - power_) / static_cast<double>(powerCount_);

  const double ct = std::cos(theta_), st = std::sin(theta_);
  const double I = zr * ct + zi * st;
  const double Q = zi * ct - zr * st;

  // Costas loop on the suppressed carrier: the I*Q product does not care about the data sign.
  if (power_ > 1e-24) {
    // The error is normalised by power, so the loop gain does not depend on signal level, and it
    // is clamped to ±1.
    const double e = std::clamp(2.0 * I * Q / power_, -1.0, 1.0);
    omega_ = std::clamp(omega_ + k2_ * e, -omegaMax_, omegaMax_);
    theta_ += k1_ * e + omega_;
    while (theta_ > M_PI) theta_ -= kTwoPi;
    while (theta_ < -M_PI) theta_ += kTwoPi;
  }

  // Biphase symbols cross zero on half-symbol boundaries: pull the timing phase toward them.
  if (havePrevI_ && ((I < 0.0) != (prevI_ < 0.0)) &&
      std::fabs(I) + std::fabs(prevI_) > 0.2 * std::sqrt(power_)) {
    // Finds the zero crossing between the two samples by linear interpolation and expresses it in
    // timing phase. x is that phase folded into [-0.5, 0.5), its offset from a half-symbol
    // boundary.
    double x = phase_ - (1.0 - std::fabs(prevI_) / (std::fabs(I) + std::fabs(prevI_))) * step_;
    x -= std::floor(x);
    if (x >= 0.5) x -= 1.0;
    // Applies a one-time phase nudge limited to 40% of a step, plus a small frequency correction
    // that keeps step_ within 2% of nominal.
    correction_ = std::clamp(-0.05 * x, -0.4 * step_, 0.4 * step_);
    step_ = std::clamp(step_ - nominalStep_ * 0.0015 * x, 0.98 * nominalStep_, 1.02 * nominalStep_);
  }
  prevI_ = I;
  havePrevI_ = true;

  const double g = step_ + correction_;
  correction_ = 0.0;
  if (phase_ + g >= 1.0) {
    // The half-symbol boundary falls inside this sample, and r is the share before it. That share
    // closes the current weighted mean of I, giving 0 for an empty weight, and the remaining 1-r
    // starts the next half-symbol.
    const double r = (1.0 - phase_) / g;
    const double v = (weight_ + r) <= 1e-12 ? 0.0 : (sum_ + r * I) / (weight_ + r);
    phase_ += g - 1.0;
    const uint32_t k = halfCount_++;
    sum_ = (1.0 - r) * I;
    weight_ = 1.0 - r;
    if (!havePrevHalf_) {
      prevHalf_ = v;
      havePrevHalf_ = true;
    } else {
      const double d = prevHalf_ - v;
      prevHalf_ = v;
      // Within a bit the two halves are opposite, across a boundary they often agree: the pairing
      // with more difference energy is the one that forms bits.
      const int q = static_cast<int>((k - 1u) % 2u);
      // q alternates 0, 1 with each new difference. Each pairing keeps a leaky energy sum that
      // decays by 0.99.
      energy_[q] = d * d + 0.99 * energy_[q];
      // The 1.4 ratio is hysteresis: the pairing switches only when the other one clearly has more
      // energy.
      if (energy_[1 - pairing_] > 1.4 * energy_[pairing_]) pairing_ = 1 - pairing_;
      if (q == pairing_) {
        const bool b = d > 0.0;
        // Differential decoding: a bit is 1 when this polarity differs from the previous bit's
        // polarity.
        if (havePrevPolarity_) pushBit(b != prevPolarity_);
        prevPolarity_ = b;
        havePrevPolarity_ = true;
      }
    }
  } else {
    phase_ += g;
    sum_ += I;
    weight_ += 1.0;
  }
}

void RdsDecoder::searchSync() {
  // Tests the 26 most recent bits against all four offsets. A match fixes the block position and
  // sets the following position to be checked 26 bits later.
  const uint16_t syn = rdsSyndrome(shift_);
  for (int pos = 0; pos < 4; ++pos) {
    if (rdsOffsetMatches(syn, pos)) {
      expectedBlock_ = (pos + 1) % 4;
      // Two further blocks must match in sequence before sync is declared.
      confirmationsLeft_ = 2;
      countdown_ = 26;
      syncState_ = kConfirming;
      return;
    }
  }
}

void RdsDecoder::pushBit(bool bit) {
  // Keeps the latest 26 bits with the newest in bit 0; bitsReceived_ saturates at 26 once a full
  // block is in.
  shift_ = ((shift_ << 1) | (bit ? 1u : 0u)) & kBlockMask;
  bitsReceived_ = std::min<uint32_t>(bitsReceived_ + 1, 26);
  switch (syncState_) {
    case kSearching:
      if (bitsReceived_ >= 26) searchSync();
      break;
    case kConfirming:
      // countdown_ reaches zero every 26 bits, when the register holds the next whole block.
      if (--countdown_ > 0) break;
      if (rdsOffsetMatches(rdsSyndrome(shift_), expectedBlock_)) {
        if (--confirmationsLeft_ <= 0) {
          syncState_ = kSynchronised;
          badBlocks_ = 0;
          clearGroup();
          blockPosition_ = expectedBlock_;
          // The third matching block in a row is the first one stored; the group may therefore
          // start at any position.
          pushBlock(true);
        } else {
          countdown_ = 26;
          expectedBlock_ = (expectedBlock_ + 1) % 4;
        }
      } else {
        syncState_ = kSearching;
        // A failed check retries the same 26 bits as a possible new first block.
        searchSync();
      }
      break;
    case kSynchronised:
      if (--countdown_ > 0) break;
      if (rdsOffsetMatches(rdsSyndrome(shift_), blockPosition_)) {
        badBlocks_ = 0;
        pushBlock(true);
      } else {
        ++state.blockErrors;
        if (++badBlocks_ < kBadBlocksToLoseSync) {
          // A bad block is still stored, marked invalid, so the block positions stay aligned.
          pushBlock(false);
        } else {
          syncState_ = kSearching;
          clearGroup();
        }
      }
      break;
  }
}

void RdsDecoder::clearGroup() {
  for (int i = 0; i < 4; ++i) {
    blocks_[i] = 0;
    blockValid_[i] = false;
  }
}

void RdsDecoder::pushBlock(bool valid) {
  // The data word is bits 25..10; the check bits are dropped.
  blocks_[blockPosition_] = static_cast<uint16_t>((shift_ >> 10) & 0xFFFFu);
  blockValid_[blockPosition_] = valid;
  if (blockPosition_ == 3) {
    decodeGroup();
    clearGroup();
    blockPosition_ = 0;
  } else {
    ++blockPosition_;
  }
  countdown_ = 26;
}

void RdsDecoder::decodeGroup() {
  const uint16_t a = blocks_[0], b = blocks_[1], c = blocks_[2], d = blocks_[3];
  if (blockValid_[0]) {
    // PI is taken from block A whenever A checked, even if block B failed.
    state.pi = a;
    state.piValid = true;
  }
  if (!blockValid_[1]) return;

  ++state.groups;
  // Block B holds the group type in bits 15..12, version B in bit 11, TP in bit 10, PTY in bits
  // 9..5, and group-specific fields in the low bits.
  state.tp = (b >> 10) & 1u;
  state.pty = static_cast<uint8_t>((b >> 5) & 0x1Fu);
  const bool versionB = (b >> 11) & 1u;
  const int type = (b >> 12) & 0xF;
  if (versionB && blockValid_[2]) {
    state.pi = c;  // C' repeats the PI in version B groups
    state.piValid = true;
  }

  if (type == 0) {
    state.ta = (b >> 4) & 1u;
    if (blockValid_[3]) {
      // The low two bits of B select one of four two-character segments. The name is published
      // only after all four have arrived since reset.
      const int s = b & 0x3;
      psBuffer_[2 * s] = displayByte(static_cast<uint8_t>(d >> 8));
      psBuffer_[2 * s + 1] = displayByte(static_cast<uint8_t>(d & 0xFF));
      psMask_ = static_cast<uint8_t>(psMask_ | (1u << s));
      if (psMask_ == 0xF) {
        state.ps.assign(psBuffer_, sizeof psBuffer_);
        state.psValid = true;
      }
    }
  } else if (type == 2) {
    const bool flag = (b >> 4) & 1u;
    // A change of the flag in bit 4 starts a new radiotext and discards the old characters.
    if (!rtFlagSeen_ || flag != rtFlag_) {
      clearRadioText();
      rtFlagSeen_ = true;
      rtFlag_ = flag;
    }
    // Version A carries four characters per group (in C and D) and version B two (in D only), so
    // address 15 reaches position 60 or 30.
    const int addr = b & 0xF;
    auto store = [this](int pos, uint16_t word) {
      rtBuffer_[pos] = static_cast<char>(word >> 8);
      rtBuffer_[pos + 1] = static_cast<char>(word & 0xFF);
      rtMask_ |= (uint64_t{3} << pos);
    };
    if (!versionB) {
      if (blockValid_[2]) store(4 * addr, c);
      if (blockValid_[3]) store(4 * addr + 2, d);
    } else if (blockValid_[3]) {
      store(2 * addr, d);
    }
    assembleRadioText();
  }
}

void RdsDecoder::clearRadioText() {
  std::memset(rtBuffer_, ' ', sizeof rtBuffer_);
  rtMask_ = 0;
  state.radiotext.clear();
}

void RdsDecoder::assembleRadioText() {
  std::string& text = state.radiotext;
  text.clear();
  // The text is the received run from position 0 up to the first character not yet received,
  // ending early at a 0x0D end mark. Trailing spaces are then trimmed.
  for (int pos = 0; pos < 64 && ((rtMask_ >> pos) & 1u); ++pos) {
    const uint8_t byte = static_cast<uint8_t>(rtBuffer_[pos]);
    if (byte == 0x0D) break;
    text.push_back(displayByte(byte));
  }
  while (!text.empty() && text.back() == ' ') text.pop_back();
}

}  // namespace selvane::dsp
