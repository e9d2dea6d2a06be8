#pragma once
// RDS transmitter side for tests and test drivers: check and offset words, group builders for
// 0A/0B (PS) and 2A/2B (RadioText), a cyclic group schedule, differential coding and the shaped
// biphase waveform on the 57 kHz subcarrier (DSB, suppressed carrier). No test-framework
// dependency, so a device driver can link it.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::testkit {

enum class RdsOffset { A, B, C, CPrime, D };

uint16_t rdsOffsetWord(RdsOffset offset);
// The 10-bit CRC of 16 information bits (generator x^10+x^8+x^7+x^5+x^4+x^3+1), without offset.
uint16_t rdsCheckWord(uint16_t info);
// Information bits followed by check word XOR offset word: 26 bits, first transmitted bit highest.
uint32_t rdsEncodeBlock(uint16_t info, RdsOffset offset);

// Four information words; sent with offsets A, B, C (C' when versionB) and D.
struct RdsGroup {
  uint16_t blocks[4] = {0, 0, 0, 0};
  bool versionB = false;
};

// The 104 bits of a group, first transmitted first (one bit per byte, 0 or 1).
void rdsAppendGroupBits(const RdsGroup& group, std::vector<uint8_t>& bits);

struct RdsStation {
  uint16_t pi = 0xC201;
  uint8_t pty = 10;
  bool tp = true;
  bool ta = false;
  std::string ps = "SELVTEST";      // padded with spaces or cut to 8 bytes
  std::string radiotext;            // sent as is; add "\r" to end it early
  bool textAb = false;              // the RadioText A/B flag
  bool radiotextVersionB = false;   // 2B (two characters a group) instead of 2A
};

// Block B common part: group type, version, TP, PTY.
uint16_t rdsBlockB(const RdsStation& station, int groupType, bool versionB);
RdsGroup rdsGroup0A(const RdsStation& station, int segment);
RdsGroup rdsGroup0B(const RdsStation& station, int segment);
// RadioText group for text address `address` (2A: 4 characters each, 2B: 2 characters each).
RdsGroup rdsGroup2A(const RdsStation& station, int address);
RdsGroup rdsGroup2B(const RdsStation& station, int address);
// Number of RadioText groups the station's text needs (0 without text).
int rdsRadioTextSegments(const RdsStation& station);
// One cycle of the schedule: for each RadioText segment (at least one pass), the four PS groups
// (0A) followed by that RadioText group (none without text). PS is complete every 5 groups.
std::vector<RdsGroup> rdsGroupCycle(const RdsStation& station);

// d[i] = b[i] XOR d[i-1]: the receiver only needs level changes, so it survives a polarity flip.
std::vector<uint8_t> rdsDifferentialEncode(const std::vector<uint8_t>& bits, uint8_t previous = 0);

// Streaming RDS modulator: the station's group cycle repeated forever, differentially coded,
// biphase symbols shaped to the 2.4 kHz spectrum and put on a suppressed subcarrier.
struct RdsModulatorConfig {
  double sampleRateHz = 250000.0;
  double subcarrierHz = 57000.0;
  double bitRateHz = 1187.5;
  double amplitude = 0.04;  // peak of an isolated biphase symbol on the subcarrier
};

class RdsModulator {
 public:
  RdsModulator(const RdsStation& station, const RdsModulatorConfig& config);
  RdsModulator(const std::vector<RdsGroup>& cycle, const RdsModulatorConfig& config);

  // Adds n samples of the RDS signal to out.
  void addTo(float* out, size_t n);
  // The biphase baseband alone (no subcarrier), also added to out; for checks.
  void addBasebandTo(float* out, size_t n);
  uint64_t bitsStarted() const { return nextBit_; }
  void restart();

 private:
  static constexpr int kGridPerBit = 64;
  double baseband(double bits);  // exact sum of shaped symbols at a position in bits
  double gridBaseband(double bits);
  int8_t symbol(int64_t bitIndex);
  void buildPulse();

  std::vector<uint8_t> cycleBits_;
  RdsModulatorConfig config_;
  std::vector<float> pulse_;  // biphase symbol, sampled kPulseRes points per bit
  std::vector<int8_t> ring_;  // coded symbols (+1/-1) by bit index modulo the ring size
  uint64_t nextBit_ = 0;      // next bit to code into the ring
  uint8_t diffState_ = 0;
  uint64_t sample_ = 0;
  double carrierPhase_ = 0.0;  // cycles
  int64_t gridIndex_ = -2;
  double gridValue_[2] = {0.0, 0.0};
};

}  // namespace selvane::testkit
