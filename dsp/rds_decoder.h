#pragma once
// RDS decoder: FM composite in, RdsState out. 57 kHz subcarrier to baseband, Costas carrier loop,
// biphase symbol timing, differential decoding, block synchronisation on the offset words and
// decoding of groups 0A/0B (PS, TA) and 2A/2B (RadioText), plus PI, PTY and TP from every group.
#include <complex>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "dsp/fir_filter.h"
#include "dsp/nco.h"
#include "dsp/rds_state.h"

namespace selvane::dsp {

// Offset words by block position: A, B, C, D; C' (version B groups) shares position 2.
constexpr uint16_t kRdsOffsetA = 0x0FC;
constexpr uint16_t kRdsOffsetB = 0x198;
constexpr uint16_t kRdsOffsetC = 0x168;
constexpr uint16_t kRdsOffsetCPrime = 0x350;
constexpr uint16_t kRdsOffsetD = 0x1B4;

// Syndrome of a 26-bit block (16 information bits, 10 check bits): the check word the
// information bits call for, XOR the received check bits. A clean block gives its offset word.
uint16_t rdsSyndrome(uint32_t block);
// True when the syndrome is the offset word of block position 0..3 (C or C' at position 2).
bool rdsOffsetMatches(uint16_t syndrome, int position);

class RdsDecoder {
 public:
  explicit RdsDecoder(double rateHz);

  // Feeds composite samples; returns n (0 for none or a null pointer).
  size_t process(const float* composite, size_t n);
  void reset();

  // The block synchroniser's view: true while it holds block synchronisation.
  bool synced() const { return syncState_ == kSynchronised; }
  // Entry point of the decoded (differentially decoded) bit stream; process() ends here too.
  void pushBit(bool bit);

  double rateHz() const { return rate_; }
  double basebandRateHz() const { return fd_; }
  uint64_t decimation() const { return channel_.decimation(); }
  size_t channelTaps() const { return channel_.taps().size(); }
  // Current timing step in half-symbols per baseband sample (nominal 2375 / fd).
  double timingStep() const { return step_; }
  // Carrier loop frequency in radians per baseband sample.
  double carrierFrequency() const { return omega_; }

  RdsState state;

 private:
  enum SyncState : int { kSearching = 0, kConfirming = 1, kSynchronised = 2 };
  static constexpr size_t kChunk = 2048;

  void processBaseband(std::complex<float> z);
  // Loop, power and timing states that went non-finite start afresh, so one bad stretch of
  // input never stops the decoder for good.
  void repairState();
  void searchSync();
  void pushBlock(bool valid);
  void decodeGroup();
  void clearRadioText();
  void assembleRadioText();
  void clearGroup();

  double rate_;
  double fd_;
  Nco osc_;
  FirFilter channel_;
  std::vector<std::complex<float>> mixed_;
  std::vector<std::complex<float>> filtered_;

  // Carrier loop.
  double theta_ = 0.0;
  double omega_ = 0.0;
  double k1_ = 0.0;
  double k2_ = 0.0;
  double omegaMax_ = 0.0;
  double power_ = 0.0;
  uint32_t powerCount_ = 0;

  // Symbol timing.
  double phase_ = 0.0;
  double step_ = 0.0;
  double nominalStep_ = 0.0;
  double correction_ = 0.0;
  double prevI_ = 0.0;
  bool havePrevI_ = false;

  // Half-symbol integrator and bit pairing.
  double sum_ = 0.0;
  double weight_ = 0.0;
  double prevHalf_ = 0.0;
  bool havePrevHalf_ = false;
  uint32_t halfCount_ = 0;
  double energy_[2] = {0.0, 0.0};
  int pairing_ = 0;
  bool prevPolarity_ = false;
  bool havePrevPolarity_ = false;

  // Block synchroniser.
  uint32_t shift_ = 0;
  uint32_t bitsReceived_ = 0;
  int syncState_ = kSearching;
  int countdown_ = 0;
  int confirmationsLeft_ = 0;
  int expectedBlock_ = 0;
  int blockPosition_ = 0;
  int badBlocks_ = 0;

  // Group buffer.
  uint16_t blocks_[4] = {0, 0, 0, 0};
  bool blockValid_[4] = {false, false, false, false};

  // PS and RadioText assembly.
  char psBuffer_[8];
  uint8_t psMask_ = 0;
  char rtBuffer_[64];
  uint64_t rtMask_ = 0;
  bool rtFlagSeen_ = false;
  bool rtFlag_ = false;
};

}  // namespace selvane::dsp
