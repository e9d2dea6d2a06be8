/*
 * Table tests for small window helpers: joining names with commas and a final "and", picking the
 * index of the nearest value in an array, and the default recordings folder chosen from
 * USERPROFILE and HOME. EnvGuard records each variable before its first change and puts it back
 * when the case's scope ends.
 */
#include "gui/ui_modes.h"
#include "gui/window_helpers.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <limits>
#include <optional>
#include <string>

namespace selvane::gui {
namespace {

TEST(MutedByList, JoinsWithCommasAndAndBeforeTheLast) {
  struct Case {
    std::vector<std::string> names;
    const char* expected;
  };
  const Case cases[] = {
      {{}, ""},
      {{"a"}, "a"},
      {{"a", "b"}, "a and b"},
      {{"a", "b", "c"}, "a, b and c"},
      {{"a", "b", "c", "d"}, "a, b, c and d"},
  };
  for (const Case& c : cases) EXPECT_EQ(mutedByList(c.names), c.expected);
}

TEST(NearestIndex, PicksTheNearestAndTheFirstOnATie) {
  const double bandwidths[] = {200000, 150000, 12500, 10000, 6000, 3000};
  // 11250 lies 1250 from both 12500 and 10000; the tie goes to the lower index, 2.
  EXPECT_EQ(nearestIndex(bandwidths, 6, 11250), 2);  // half-way between 12500 and 10000
  // 180000 is 20000 from 200000 but 30000 from 150000.
  EXPECT_EQ(nearestIndex(bandwidths, 6, 180000), 0);  // past the half-way point towards 200k
  EXPECT_EQ(nearestIndex(bandwidths, 6, 170000), 1);
  EXPECT_EQ(nearestIndex(bandwidths, 6, 1e9), 0);
  EXPECT_EQ(nearestIndex(bandwidths, 6, 0), 5);
  // A NaN target, a one-entry array and an empty array all give 0.
  EXPECT_EQ(nearestIndex(bandwidths, 6, std::numeric_limits<double>::quiet_NaN()), 0);
  EXPECT_EQ(nearestIndex(bandwidths, 1, 3000), 0);
  EXPECT_EQ(nearestIndex(bandwidths, 0, 3000), 0);
}

// Sets or unsets environment variables for one scope.
class EnvGuard {
 public:
  // Remembers first so the value from before the guard is kept; a null value unsets the variable.
  void set(const char* name, const char* value) {
    remember(name);
    if (value)
      setenv(name, value, 1);
    else
      unsetenv(name);
  }
  // Restores each remembered variable, unsetting those that were absent when first changed.
  ~EnvGuard() {
    for (auto& [name, old] : saved_) {
      if (old)
        setenv(name.c_str(), old->c_str(), 1);
      else
        unsetenv(name.c_str());
    }
  }

 private:
  void remember(const char* name) {
    // Only the first change of a name is recorded, so a second set in the same guard cannot
    // overwrite the original value.
    for (auto& s : saved_)
      if (s.first == name) return;
    const char* v = std::getenv(name);
    saved_.emplace_back(name, v ? std::optional<std::string>(v) : std::nullopt);
  }
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

TEST(DefaultRecordingsDir, PrefersUserProfileThenHome) {
  struct Case {
    const char* profile;
    const char* home;
    const char* expected;
  };
  const Case cases[] = {
      {"/p", "/h", "/p/Documents/SDR-recordings"},
      {"", "/h", "/h/Documents/SDR-recordings"},
      {nullptr, "/h", "/h/Documents/SDR-recordings"},
      {nullptr, "", "SDR-recordings"},
      {nullptr, nullptr, "SDR-recordings"},
  };
  for (const Case& c : cases) {
    // A new guard per case, so every case starts from the process's own environment.
    EnvGuard env;
    env.set("USERPROFILE", c.profile);
    env.set("HOME", c.home);
    EXPECT_EQ(defaultRecordingsDir(), c.expected);
  }
}

}  // namespace
}  // namespace selvane::gui
