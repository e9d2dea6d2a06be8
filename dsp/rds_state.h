#pragma once
// What the RDS decoder has learnt about the station so far. A plain record: copying copies every
// field. PS and RadioText hold the received bytes as they came (control bytes replaced by
// spaces); bytes from 0x80 upwards are the station's character set, not UTF-8, so whoever turns
// them into text for JSON or a status line must map or replace them.
#include <cstdint>
#include <string>

namespace selvane::dsp {

struct RdsState {
  bool piValid = false;
  uint16_t pi = 0;
  bool psValid = false;
  std::string ps;         // 8 bytes once all four segments have arrived, else empty
  std::string radiotext;  // contiguous received start of the message, up to 64 bytes
  bool tp = false;
  bool ta = false;
  uint8_t pty = 0;
  uint32_t groups = 0;       // groups whose block B was valid
  uint32_t blockErrors = 0;  // blocks that failed their check while synchronised
};

}  // namespace selvane::dsp
