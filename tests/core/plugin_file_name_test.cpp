/*
 * Checks the plugin file-name rules and the plugin-suffix test against fixed cases. The test feeds
 * each name to PluginRepo::validateFileName and compares the outcome and the exact error text.
 * Several cases could break more than one rule, so the expected text shows which check runs first.
 * For example, 129 slashes report the length, not the bad character, and ".." reports the double
 * dot, not a bad first character. endsWithPluginSuffix gets its own short test.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/plugin_repo.h"

namespace selvane::core {
namespace {

// One expected outcome; a null error means the name must be accepted unchanged.
struct NameCase {
  std::string file;
  const char* error;  // nullptr: accepted
};

TEST(PluginFileName, RulesInOrder) {
  // 125 letters plus ".so" is exactly 128 characters, the longest accepted; the 126-letter case
  // below makes 129 and is refused.
  const std::string longValid = std::string(125, 'a') + ".so";  // 128 characters
  const NameCase cases[] = {
      {"plugin.so", nullptr},
      {"plugin.SO", nullptr},
      {"console.so", nullptr},
      {"com10.so", nullptr},
      {"con.x.so", nullptr},
      {"a.b.so", nullptr},
      {"9-lives_v2.so", nullptr},
      {longValid, nullptr},
      {"", "the catalogue entry has an empty file name"},
      {std::string(126, 'a') + ".so", "file name is longer than 128 characters"},
      {std::string(129, '/'), "file name is longer than 128 characters"},
      {"x/y.so", "file name contains a character outside [A-Za-z0-9._-]: \"x/y.so\""},
      {"x\\y.so", "file name contains a character outside [A-Za-z0-9._-]: \"x\\y.so\""},
      {"pl ugin.so", "file name contains a character outside [A-Za-z0-9._-]: \"pl ugin.so\""},
      {"caf\xC3\xA9.so", "file name contains a character outside [A-Za-z0-9._-]: \"caf\xC3\xA9.so\""},
      {"a..so", "file name contains \"..\": \"a..so\""},
      {"..", "file name contains \"..\": \"..\""},
      {".", "file name must start with a letter or a digit: \".\""},
      {".so", "file name must start with a letter or a digit: \".so\""},
      {"-a.so", "file name must start with a letter or a digit: \"-a.so\""},
      {"_a.so", "file name must start with a letter or a digit: \"_a.so\""},
      {"plugin.s", "file name does not end in \".so\": \"plugin.s\""},
      {"plugin.so.disabled", "file name does not end in \".so\": \"plugin.so.disabled\""},
      {"plugin.dll", "file name does not end in \".so\": \"plugin.dll\""},
      {"a", "file name does not end in \".so\": \"a\""},
      {"Con.SO", "file name is a reserved device name: \"Con.SO\""},
      {"COM1.so", "file name is a reserved device name: \"COM1.so\""},
      {"lpt9.so", "file name is a reserved device name: \"lpt9.so\""},
      {"nul.so", "file name is a reserved device name: \"nul.so\""},
  };
  for (const NameCase& c : cases) {
    // Both outputs start as "stale" so each branch proves validateFileName overwrites them: it
    // clears the error on success and the name on failure.
    std::string name = "stale", error = "stale";
    const bool ok = PluginRepo::validateFileName(c.file, name, error);
    if (c.error) {
      EXPECT_FALSE(ok) << c.file;
      EXPECT_EQ(error, c.error) << c.file;
      EXPECT_TRUE(name.empty()) << c.file;
    } else {
      EXPECT_TRUE(ok) << c.file << ": " << error;
      // The accepted name comes back exactly as given, case included ("plugin.SO" stays upper
      // case).
      EXPECT_EQ(name, c.file);
      EXPECT_TRUE(error.empty()) << c.file;
    }
  }
}

// The suffix match ignores case, must be at the very end, and needs at least one character before
// ".so".
TEST(PluginFileName, SuffixCheck) {
  EXPECT_TRUE(endsWithPluginSuffix("x.so"));
  EXPECT_TRUE(endsWithPluginSuffix("X.So"));
  EXPECT_FALSE(endsWithPluginSuffix(".so"));
  EXPECT_FALSE(endsWithPluginSuffix("x.so.disabled"));
  EXPECT_FALSE(endsWithPluginSuffix("xso"));
  EXPECT_FALSE(endsWithPluginSuffix(""));
}

}  // namespace
}  // namespace selvane::core
