/*
 * Checks the platform crypto wrappers against fixed expected outputs: SHA-256 both one-shot and
 * through Sha256Context, HMAC-SHA256, PBKDF2-SHA256, random bytes, constant-time comparison and
 * lower-case hex. Every call reports failure by returning false and filling an error string, and
 * the tests pin both the results and the prefixes of the error texts. Sha256Context needs init
 * before update and finish; after finish it refuses more data, and the digest text from the first
 * finish stays as it was.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "platform/crypto.h"

namespace selvane::platform {
namespace {

// These helpers turn byte results into lower-case hex so digests can be compared as text; digestOf
// turns a failed hash into a test failure and still returns the hex of whatever out holds.
std::string hex(const std::vector<std::uint8_t>& v) { return hexLower(v.data(), v.size()); }

std::string digestOf(const std::string& s) {
  std::vector<std::uint8_t> out;
  std::string error;
  EXPECT_TRUE(sha256(s.data(), s.size(), out, error)) << error;
  return hex(out);
}

// Gives repeatable varied bytes: byte i is (i*31 + 7) mod 256, so byte 0 is 7, byte 1 is 38 and
// byte 9 is 286 mod 256 = 30.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 31 + 7) & 0xFF);
  return s;
}

struct KnownDigest {
  const char* label;
  std::string input;
  const char* digest;
};

class Sha256KnownAnswers : public ::testing::TestWithParam<KnownDigest> {};

TEST_P(Sha256KnownAnswers, OneShotAndIncrementalAgree) {
  const KnownDigest& k = GetParam();
  EXPECT_EQ(digestOf(k.input), k.digest);

  // Incremental, fed in uneven pieces so that block boundaries fall everywhere.
  Sha256Context ctx;
  std::string error;
  ASSERT_TRUE(ctx.init(error)) << error;
  EXPECT_EQ(ctx.digestLength, 32u);
  // Piece sizes grow as 1, 4, 13, 40, 121 and so on (times 3 plus 1), each cut to what is left, so
  // the pieces straddle the 64-byte block edges at varying offsets.
  std::size_t offset = 0, piece = 1;
  while (offset < k.input.size()) {
    const std::size_t n = std::min(piece, k.input.size() - offset);
    ASSERT_TRUE(ctx.update(k.input.data() + offset, n, error)) << error;
    offset += n;
    piece = piece * 3 + 1;
  }
  std::string text;
  ASSERT_TRUE(ctx.finish(text, error)) << error;
  EXPECT_EQ(text, k.digest);
  EXPECT_TRUE(error.empty());
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, Sha256KnownAnswers,
    ::testing::Values(
        KnownDigest{"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        KnownDigest{"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        KnownDigest{"block", patterned(65536),
                    "ef4636928161808e87035fa51983821677527ccd9661991c5d0126a778b2268a"},
        KnownDigest{"blockPlusOne", patterned(65537),
                    "74f3260f4a9adaf7271c910ba2d111dbae7a176afb487e1b7f655897eadf1093"},
        KnownDigest{"millionA", std::string(1000000, 'a'),
                    "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"}),
    [](const auto& info) { return std::string(info.param.label); });

TEST(Sha256Context, RefusesUseAfterFinishAndKeepsTheDigestText) {
  Sha256Context ctx;
  std::string error, text;
  ASSERT_TRUE(ctx.init(error));
  ASSERT_TRUE(ctx.update("abc", 3, error));
  ASSERT_TRUE(ctx.finish(text, error));
  const std::string first = text;

  EXPECT_TRUE(ctx.update("x", 0, error)) << "an empty update always succeeds";
  // After finish a one-byte update fails with the EVP_DigestUpdate error text, and a second finish
  // fails without overwriting the first digest text.
  EXPECT_FALSE(ctx.update("x", 1, error));
  EXPECT_EQ(error.rfind("EVP_DigestUpdate failed (OpenSSL error 0x", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(ctx.finish(text, error));
  EXPECT_FALSE(error.empty());
  EXPECT_EQ(text, first);
}

TEST(Sha256Context, UninitialisedContextFailsAndReleasesCleanly) {
  Sha256Context ctx;
  std::string error, text = "unchanged";
  EXPECT_FALSE(ctx.update("a", 1, error));
  EXPECT_FALSE(ctx.finish(text, error));
  EXPECT_EQ(text, "unchanged");
}

TEST(Sha256, NullInputWithLengthFailsAndClearsOutput) {
  std::vector<std::uint8_t> out(5, 1);
  std::string error = "stale";
  // A null pointer with a length fails and empties out; null with length 0 hashes nothing, which
  // gives the empty-input digest and clears the stale error.
  EXPECT_FALSE(sha256(nullptr, 4, out, error));
  EXPECT_TRUE(out.empty());
  EXPECT_EQ(error.rfind("EVP_Digest(SHA256) failed (", 0), 0u) << error;
  EXPECT_TRUE(sha256(nullptr, 0, out, error));
  EXPECT_EQ(hex(out), "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
  EXPECT_TRUE(error.empty());
}

TEST(HmacSha256, Rfc4231CaseTwo) {
  const std::string key = "Jefe", data = "what do ya want for nothing?";
  std::vector<std::uint8_t> out;
  std::string error;
  ASSERT_TRUE(hmacSha256(key.data(), key.size(), data.data(), data.size(), out, error)) << error;
  EXPECT_EQ(hex(out), "5bdcc146bf60754e6a042426089575c75a003f089d2739839dec58b964ec3843");
}

TEST(Pbkdf2Sha256, Rfc7914Vectors) {
  struct Case {
    std::string password, salt;
    std::uint64_t iterations;
    const char* key;
  };
  const Case cases[] = {
      {"passwd", "salt", 1,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
  };
  for (const Case& c : cases) {
    std::vector<std::uint8_t> key(64);
    std::string error;
    // Each case derives 64 bytes, which is two SHA-256 outputs, so PBKDF2 has to produce a second
    // block; the second case runs 80000 iterations.
    ASSERT_TRUE(pbkdf2Sha256(c.password, c.salt.data(), c.salt.size(), c.iterations, key.data(),
                             key.size(), error))
        << error;
    EXPECT_EQ(hex(key), c.key) << c.password;
    EXPECT_TRUE(error.empty());
  }
}

TEST(Pbkdf2Sha256, RefusesImpossibleArgumentsWithTheCallName) {
  std::uint8_t key[32];
  std::string error;
  // Zero iterations and a null salt given length 4 are both refused; the first error names the
  // OpenSSL call that failed.
  EXPECT_FALSE(pbkdf2Sha256("pw", "salt", 4, 0, key, sizeof key, error));
  EXPECT_EQ(error.rfind("PKCS5_PBKDF2_HMAC(SHA256) failed (", 0), 0u) << error;
  error.clear();
  EXPECT_FALSE(pbkdf2Sha256("pw", nullptr, 4, 1000, key, sizeof key, error));
  EXPECT_FALSE(error.empty());
}

TEST(RandomBytes, FillsDistinctBuffersAndChecksArguments) {
  std::string error = "stale";
  // A zero-length request succeeds even with a null destination and clears a stale error; a null
  // destination with a length is refused.
  EXPECT_TRUE(randomBytes(nullptr, 0, error));
  EXPECT_TRUE(error.empty());
  EXPECT_FALSE(randomBytes(nullptr, 16, error));
  EXPECT_EQ(error, "randomBytes: null destination");

  std::uint8_t a[32] = {}, b[32] = {};
  ASSERT_TRUE(randomBytes(a, sizeof a, error));
  EXPECT_TRUE(error.empty());
  ASSERT_TRUE(randomBytes(b, sizeof b, error));
  // Two 32-byte draws differ; an equal pair would be a 1 in 2^256 chance.
  EXPECT_NE(std::memcmp(a, b, sizeof a), 0);

  std::uint8_t untouched[4] = {9, 9, 9, 9};
  ASSERT_TRUE(randomBytes(untouched, 0, error));
  EXPECT_EQ(untouched[0], 9);
}

TEST(ConstantTimeEquals, ComparesEveryByte) {
  const std::uint8_t a[40] = {1, 2, 3};
  std::uint8_t b[40] = {1, 2, 3};
  EXPECT_TRUE(constantTimeEquals(a, b, sizeof a));
  EXPECT_TRUE(constantTimeEquals(nullptr, nullptr, 0));
  b[39] = 1;
  EXPECT_FALSE(constantTimeEquals(a, b, sizeof a));
  // Only the first length bytes are compared, so the difference in byte 39 is missed when length
  // is 39.
  EXPECT_TRUE(constantTimeEquals(a, b, 39));
}

TEST(HexLower, HighHalfFirstInLowerCase) {
  const std::uint8_t bytes[] = {0x00, 0x0F, 0xA5, 0xFF};
  EXPECT_EQ(hexLower(bytes, sizeof bytes), "000fa5ff");
  EXPECT_EQ(hexLower(nullptr, 0), "");
}

}  // namespace
}  // namespace selvane::platform
