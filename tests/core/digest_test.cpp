/*
 * Tests the helpers in core/digest: sha256OfFile hashes a file into lowercase hex and reports open
 * and read failures with an emptied digest, sameDigest and isSha256Hex accept only strings of
 * exactly 64 hex digits in either case, and toLowerAscii and equalsIgnoreCase fold ASCII letters
 * only.
 */
#include <gtest/gtest.h>

#include <string>

#include "core/digest.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::core {
namespace {

using testkit::ScopedTempDir;

// Deterministic bytes from (i x 31 + 7) mod 256, e.g. 7, 38, 69 for i = 0, 1, 2, so a block's
// content differs by position.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return s;
}

TEST(Sha256OfFile, KnownAnswersAcrossTheBlockBoundary) {
  ScopedTempDir dir;
  struct Case {
    const char* name;
    std::string bytes;
    const char* digest;
  };
  // The sizes 65536 and 65537 sit exactly on and one byte past the boundary the test name refers
  // to, so a last short read is exercised.
  const Case cases[] = {
      {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
      {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
      {"block", patterned(65536), "ef4636928161808e87035fa51983821677527ccd9661991c5d0126a778b2268a"},
      {"block-plus-one", patterned(65537),
       "74f3260f4a9adaf7271c910ba2d111dbae7a176afb487e1b7f655897eadf1093"},
  };
  for (const Case& c : cases) {
    const std::string path = dir.file(c.name);
    ASSERT_TRUE(testkit::writeFile(path, c.bytes));
    // The error is preset so a success must clear it.
    std::string digest, error = "stale";
    EXPECT_TRUE(sha256OfFile(path, digest, error)) << c.name << ": " << error;
    EXPECT_EQ(digest, c.digest) << c.name;
    EXPECT_TRUE(error.empty()) << c.name;
  }
}

TEST(Sha256OfFile, MissingFileAndUnreadableFile) {
  ScopedTempDir dir;
  std::string digest = "stale", error;
  const std::string missing = dir.file("nope.bin");
  EXPECT_FALSE(sha256OfFile(missing, digest, error));
  EXPECT_EQ(error, "cannot open \"" + missing + "\" for hashing");
  // A failed hash leaves no stale digest behind.
  EXPECT_TRUE(digest.empty());

  // A folder opens but cannot be read.
  EXPECT_FALSE(sha256OfFile(dir.path(), digest, error));
  EXPECT_EQ(error, "read error while hashing \"" + dir.path() + "\"");
  EXPECT_TRUE(digest.empty());
}

std::string withFirst(char c, std::string s) {
  s[0] = c;
  return s;
}

TEST(DigestText, SameDigestAndHexRules) {
  const std::string lower = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  const std::string upper = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
  const std::string other = "ca7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
  struct Case {
    std::string a, b;
    bool same;
  };
  // Identical strings still compare as different unless both are valid 64-digit hex; letter case
  // is ignored.
  const Case cases[] = {
      {lower, lower, true},
      {upper, lower, true},
      {lower, other, false},
      {lower.substr(1), lower.substr(1), false},     // 63 digits: equal but not digests
      {lower + "0", lower + "0", false},             // 65 digits
      {withFirst('g', lower), withFirst('g', lower), false},
      {"", "", false},
  };
  for (const Case& c : cases) EXPECT_EQ(sameDigest(c.a, c.b), c.same) << c.a << " / " << c.b;

  EXPECT_TRUE(isSha256Hex(lower));
  EXPECT_TRUE(isSha256Hex(upper));
  EXPECT_FALSE(isSha256Hex(lower.substr(1)));
  EXPECT_FALSE(isSha256Hex(lower + "a"));
  EXPECT_FALSE(isSha256Hex(withFirst(' ', lower)));
  // Sixty-three valid digits followed by a non-hex letter.
  EXPECT_FALSE(isSha256Hex(lower.substr(0, 63) + "G"));
}

TEST(AsciiCase, OnlyAsciiLettersFold) {
  // '@', '[', '`' and '{' sit next to the letter ranges in ASCII and must not be shifted.
  EXPECT_EQ(toLowerAscii("HeLLo-Z@[`{"), "hello-z@[`{");
  const std::string utf8 = "\xC3\x84\xC3\xB6 \xE2\x82\xAC";  // "Äö €"
  EXPECT_EQ(toLowerAscii(utf8), utf8);
  EXPECT_TRUE(equalsIgnoreCase("Example.COM", "example.com"));
  EXPECT_FALSE(equalsIgnoreCase("example.com", "example.co"));
  EXPECT_FALSE(equalsIgnoreCase("\xC3\x84", "\xC3\xA4"));  // no Unicode folding
}

}  // namespace
}  // namespace selvane::core
