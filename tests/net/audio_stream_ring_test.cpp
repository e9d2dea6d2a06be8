/*
 * Tests the web audio path: floatToPcm16le turns floats into 16-bit little-endian samples, and
 * AudioStreamRing keeps the newest samples up to its capacity while counting every sample written.
 * Each reader holds its own cursor in that count; read copies the samples between the cursor and
 * the total, advances the cursor, and first moves it to the oldest retained sample when it has
 * fallen behind or lies ahead after a clear.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <numeric>
#include <vector>

#include "net/audio_stream_ring.h"

using selvane::net::AudioStreamRing;
using selvane::net::floatToPcm16le;

TEST(WebAudioPcm, ConvertsToLittleEndianSixteenBit) {
  struct Case {
    float in;
    std::uint8_t lo, hi;
  };
  // Scaled by 32767 and rounded: 0.5 gives 16383.5, rounded to 16384 (0x4000); -1 gives -32767
  // (0x8001), not -32768; out-of-range and infinite inputs clamp and NaN becomes 0.
  const Case cases[] = {
      {0.5f, 0x00, 0x40},  {-1.0f, 0x01, 0x80}, {-2.0f, 0x01, 0x80},
      {1.0f, 0xFF, 0x7F},  {2.0f, 0xFF, 0x7F},  {0.25f, 0x00, 0x20},
      {std::nanf(""), 0x00, 0x00}, {0.0f, 0x00, 0x00},
      {-std::numeric_limits<float>::infinity(), 0x01, 0x80},
      {std::numeric_limits<float>::infinity(), 0xFF, 0x7F},
      {static_cast<float>(-100.6 / 32767.0), 0x9B, 0xFF},  // -101 rounded to nearest
  };
  for (const Case& c : cases) {
    std::uint8_t out[2] = {0xAA, 0xAA};
    floatToPcm16le(&c.in, 1, out);
    EXPECT_EQ(out[0], c.lo) << c.in;
    EXPECT_EQ(out[1], c.hi) << c.in;
  }
  // A null input writes nothing.
  std::uint8_t untouched[2] = {0xAA, 0xAA};
  floatToPcm16le(nullptr, 1, untouched);
  EXPECT_EQ(untouched[0], 0xAA);
}

namespace {
std::vector<float> ramp(std::size_t n, float start) {
  std::vector<float> v(n);
  std::iota(v.begin(), v.end(), start);
  return v;
}
}  // namespace

TEST(WebAudioRing, CursorReadsOnlyWhatWasWrittenAfterIt) {
  // Capacity 8: after ten samples only 2 through 9 are retained.
  AudioStreamRing ring(8);
  std::uint64_t cursor = ring.totalWritten();
  float out[16];
  EXPECT_EQ(ring.read(cursor, out, 16), 0u);
  auto a = ramp(5, 0.0f);
  ring.write(a.data(), a.size());
  auto b = ramp(5, 5.0f);
  ring.write(b.data(), b.size());  // wraps past the end of the buffer
  // The cursor at 0 is behind the oldest retained sample (2) and jumps there.
  EXPECT_EQ(ring.read(cursor, out, 16), 8u);
  EXPECT_EQ(cursor, 10u);
  for (int i = 0; i < 8; ++i) EXPECT_EQ(out[i], static_cast<float>(i + 2));
  EXPECT_EQ(ring.read(cursor, out, 16), 0u);
}

TEST(WebAudioRing, OversizedWriteKeepsTheNewestPart) {
  // 100000 samples into 96000 places keep 4000 through 99999, while the total still counts all of
  // them.
  AudioStreamRing ring(96000);
  auto big = ramp(100000, 0.0f);
  ring.write(big.data(), big.size());
  EXPECT_EQ(ring.totalWritten(), 100000u);
  std::uint64_t cursor = 0;
  std::vector<float> out(96000);
  EXPECT_EQ(ring.read(cursor, out.data(), out.size()), 96000u);
  EXPECT_EQ(out.front(), 4000.0f);
  EXPECT_EQ(out.back(), 99999.0f);
}

TEST(WebAudioRing, ClearMovesALeadingCursorToTheOldestSample) {
  AudioStreamRing ring(16);
  auto a = ramp(10, 0.0f);
  ring.write(a.data(), a.size());
  // A cursor far ahead of the total; after clear the total is 0 and the read moves the cursor back
  // to 0.
  std::uint64_t cursor = 5000;
  ring.clear();
  EXPECT_EQ(ring.totalWritten(), 0u);
  float out[4];
  EXPECT_EQ(ring.read(cursor, out, 4), 0u);
  EXPECT_EQ(cursor, 0u);
  auto b = ramp(3, 100.0f);
  ring.write(b.data(), b.size());
  EXPECT_EQ(ring.read(cursor, out, 4), 3u);
  EXPECT_EQ(out[0], 100.0f);
  AudioStreamRing tiny(0);  // a capacity of 0 becomes 1
  EXPECT_EQ(tiny.capacity(), 1u);
}
