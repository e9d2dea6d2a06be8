// The plugin version order: a table of pairs, each checked both ways round.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/plugin_repo.h"

namespace selvane::core {
namespace {

// Each pair is checked both ways round, so a one-sided mistake shows up. Missing, empty or
// trailing parts equal zero, and leading zeros are ignored. Numbers compare by value, including
// past 64 bits. A non-numeric part sorts below a numeric one. Letters compare as unsigned bytes,
// so "a" sorts above "B".
TEST(PluginVersionOrder, TableIsAntisymmetric) {
  struct Case {
    std::string a;
    std::string b;
    int expected;  // compareVersions(a, b)
  };
  const std::vector<Case> cases = {
      {"1", "1.0", 0},
      {"1.0", "1.0.0", 0},
      {"1", "01.00", 0},
      {"1", "1.", 0},
      {"", "0", 0},
      {"1..2", "1.0.2", 0},
      {"1.10", "1.9", 1},
      {"2", "1.999", 1},
      {"1.0-beta", "1.0", -1},
      {"1.0.a", "1", -1},
      {"v1.2", "1.2", -1},
      {"1.b", "1.a", 1},
      {"1.ab", "1.a", 1},
      {"1.a", "1.B", 1},
      {" 1", "0", -1},
      {"+1", "0", -1},
      {"0x1", "0", -1},
      {"1.\xC3\xA9", "1.z", 1},  // bytes compare unsigned
      {"12345678901234567890", "9", 1},
      {"12345678901234567890", "12345678901234567891", -1},
      {"000000000000000000000007", "7", 0},
  };
  for (const Case& c : cases) {
    // The quoted pair in the message shows which case and which direction failed.
    EXPECT_EQ(PluginRepo::compareVersions(c.a, c.b), c.expected) << '"' << c.a << "\" vs \"" << c.b << '"';
    EXPECT_EQ(PluginRepo::compareVersions(c.b, c.a), -c.expected) << '"' << c.b << "\" vs \"" << c.a << '"';
  }
}

}  // namespace
}  // namespace selvane::core
