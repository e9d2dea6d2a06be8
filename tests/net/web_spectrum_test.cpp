/*
 * Checks three decoders used by the web routes. spectrumDbToBytes maps each level linearly from
 * -140 dB through 0 dB onto 0..255, clamps values outside that range and gives 0 for NaN: -70
 * gives 127.5, which rounds to 128, and -139 gives 1.8, which becomes 2. parseSinceValue reads
 * like strtoull, so a minus sign wraps, but it yields 0 on overflow. parseDecimalU32 takes only
 * digits and refuses empty input or any value above 32 bits.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "net/route_numbers.h"
#include "net/web_spectrum.h"

using selvane::net::parseSinceValue;
using selvane::net::spectrumDbToBytes;

TEST(WebSpectrum, LevelsMapToBytes) {
  const std::vector<float> levels = {-140.0f, -200.0f, 0.0f, 12.0f, -70.0f, std::nanf(""),
                                     -139.0f};
  const std::vector<std::uint8_t> expected = {0, 0, 255, 255, 128, 0, 2};
  EXPECT_EQ(spectrumDbToBytes(levels), expected);
  EXPECT_TRUE(spectrumDbToBytes({}).empty());
}

TEST(WebSpectrum, SinceIsReadLikeAnUnsignedDecimal) {
  struct Case {
    const char* text;
    std::uint64_t value;
  };
  const Case cases[] = {
      {"42", 42},
      {"  17", 17},
      {"+9", 9},
      {"12abc", 12},
      {"abc", 0},
      {"", 0},
      {"-", 0},
      {"-1", 18446744073709551615ull},
      {"18446744073709551615", 18446744073709551615ull},
      {"18446744073709551616", 0},
      {"99999999999999999999999", 0},
  };
  for (const Case& c : cases) EXPECT_EQ(parseSinceValue(c.text), c.value) << c.text;
}

TEST(RouteNumbers, PathNumbersFitThirtyTwoBits) {
  std::uint32_t v = 99;
  EXPECT_TRUE(selvane::net::parseDecimalU32("007", v));
  EXPECT_EQ(v, 7u);
  EXPECT_TRUE(selvane::net::parseDecimalU32("4294967295", v));
  EXPECT_EQ(v, 4294967295u);
  EXPECT_FALSE(selvane::net::parseDecimalU32("4294967296", v));
  EXPECT_FALSE(selvane::net::parseDecimalU32("", v));
  EXPECT_FALSE(selvane::net::parseDecimalU32("1a", v));
}
