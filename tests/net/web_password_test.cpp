/*
 * Tests the base64 helpers and the PBKDF2-SHA256 password record code. Encoding must pad, and
 * decoding accepts only canonical text; on failure the output buffer is left empty. A record is
 * read from the text "label$iterations$salt$key", with checks run in a fixed order and the first
 * fault reported. Records are then formatted back, newly made and used to verify passwords and
 * credentials. Verification is tested against a key derived outside the code under test.
 */
#include "net/web_password.h"

#include <gtest/gtest.h>

namespace selvane::net {
namespace {

// Made with an independent PBKDF2-HMAC-SHA256: password "correct horse", salt 00..0f, 10000 rounds.
const std::string kSalt = "AAECAwQFBgcICQoLDA0ODw==";
// The 24-character salt ends in "==" and decodes to 16 bytes; this 44-character key ends in "="
// and decodes to 32 bytes. Those are the lengths the parser requires.
const std::string kKey = "5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";
const std::string kKnownRecord = "pbkdf2-sha256$10000$" + kSalt + "$" + kKey;

// Copies the characters alone, with no terminator, so bytes("") is an empty vector.
std::vector<std::uint8_t> bytes(const std::string& s) { return {s.begin(), s.end()}; }

TEST(Base64, EncodesWithPadding) {
  EXPECT_EQ(base64Encode(bytes("")), "");
  EXPECT_EQ(base64Encode(bytes("f")), "Zg==");
  EXPECT_EQ(base64Encode(bytes("fo")), "Zm8=");
  EXPECT_EQ(base64Encode(bytes("foobar")), "Zm9vYmFy");
  // 16 bytes make six 3-byte groups; the last group holds one byte, so the result is 24 characters
  // ending in "==".
  const std::string sixteen = base64Encode(std::vector<std::uint8_t>(16, 0xFF));
  EXPECT_EQ(sixteen.size(), 24u);
  EXPECT_EQ(sixteen.substr(22), "==");
  // 32 bytes give 44 characters. The final two 0xFB bytes split into the 6-bit values 62, 63 and
  // 44 (two zero bits appended), which are "+/s", plus one "=".
  const std::string thirtyTwo = base64Encode(std::vector<std::uint8_t>(32, 0xFB));
  EXPECT_EQ(thirtyTwo.size(), 44u);
  EXPECT_EQ(thirtyTwo.substr(40), "+/s=");
}

TEST(Base64, DecodesOnlyCanonicalText) {
  struct Case {
    const char* text;
    bool ok;
    const char* decoded;
  };
  const Case cases[] = {
      {"", true, ""},          {"Zg==", true, "f"},     {"Zm8=", true, "fo"},
      {"Zm9vYmFy", true, "foobar"}, {"+/+/", true, "\xFB\xFF\xBF"},
      {"Zm9vY", false, ""},    // not a multiple of four
      {"Zg==Zg==", false, ""}, // padding in a group that is not the last
      {"Z===", false, ""},     // three padding characters
      {"Zh==", false, ""},     // leftover bits not zero
      {"Zm9=", false, ""},     // leftover bits not zero (one pad)
      {"Zg=A", false, ""},     // data after padding
      {"Zm-v", false, ""},     {"Zm_v", false, ""},     {"Zm 9", false, ""},
      {"Zm9\n", false, ""},
  };
  for (const Case& c : cases) {
    // Filled beforehand so the test shows that decoding replaces earlier contents, and that a
    // failure leaves them empty.
    std::vector<std::uint8_t> out = {1, 2, 3};
    EXPECT_EQ(base64Decode(c.text, out), c.ok) << c.text;
    EXPECT_EQ(std::string(out.begin(), out.end()), c.decoded) << c.text;
  }
}

TEST(PasswordRecord, ReadsAndVerifiesAKnownRecord) {
  PasswordRecord record;
  std::string error;
  ASSERT_TRUE(parsePasswordRecord(kKnownRecord, record, error)) << error;
  EXPECT_EQ(record.iterations, 10000u);
  EXPECT_TRUE(verifyPassword("correct horse", record, error)) << error;
  // A difference in one letter's case is enough to fail.
  EXPECT_FALSE(verifyPassword("correct horsE", record, error));
  EXPECT_TRUE(verifyCredentials("admin", "correct horse", "admin", record, error));
  // The user name comparison is case-sensitive.
  EXPECT_FALSE(verifyCredentials("Admin", "correct horse", "admin", record, error));
  EXPECT_FALSE(verifyCredentials("admin", "wrong", "admin", record, error));
  EXPECT_EQ(formatPasswordRecord(record), kKnownRecord);
  // Leading zeros are read but not written back.
  ASSERT_TRUE(parsePasswordRecord("pbkdf2-sha256$0010000$" + kSalt + "$" + kKey, record, error));
  // A leading-zero count parses to the same value, and formatting writes the plain form.
  EXPECT_EQ(formatPasswordRecord(record), kKnownRecord);
}

TEST(PasswordRecord, ReportsTheFirstFaultInOrder) {
  const std::string salt15 = "AAECAwQFBgcICQoLDA0O";
  struct Case {
    std::string text;
    const char* error;
  };
  // The cases follow the order of the checks: label, field count, digits, overflow, range, salt
  // base64, key base64, then salt and key lengths. The salt15 case with a bad key shows both
  // base64 checks run before any length check. 18446744073709551616 is 2^64.
  const Case cases[] = {
      {"pbkdf2-sha256$", "unrecognised algorithm label"},
      {"PBKDF2-SHA256$10000$" + kSalt + "$" + kKey, "unrecognised algorithm label"},
      {"scrypt$10000$" + kSalt + "$" + kKey, "unrecognised algorithm label"},
      {"pbkdf2-sha256$10000", "missing salt field"},
      {"pbkdf2-sha256$10000$" + kSalt, "missing key field"},
      {"pbkdf2-sha256$10000$" + kSalt + "$" + kKey + "$", "unexpected trailing field"},
      {"pbkdf2-sha256$+10000$" + kSalt + "$" + kKey, "iteration count is not a decimal number"},
      {"pbkdf2-sha256$ 10000$" + kSalt + "$" + kKey, "iteration count is not a decimal number"},
      {"pbkdf2-sha256$$" + kSalt + "$" + kKey, "iteration count is not a decimal number"},
      {"pbkdf2-sha256$18446744073709551616$" + kSalt + "$" + kKey, "iteration count out of range"},
      {"pbkdf2-sha256$9999$" + kSalt + "$" + kKey, "iteration count outside the accepted range"},
      {"pbkdf2-sha256$10000001$" + kSalt + "$" + kKey, "iteration count outside the accepted range"},
      {"pbkdf2-sha256$10000$" + kSalt + "x$" + kKey, "salt is not valid base64"},
      {"pbkdf2-sha256$10000$" + salt15 + "$" + kKey + "-", "key is not valid base64"},
      {"pbkdf2-sha256$10000$" + salt15 + "$" + kKey, "wrong salt length"},
      {"pbkdf2-sha256$10000$$" + kKey, "wrong salt length"},
      {"pbkdf2-sha256$10000$" + kSalt + "$" + kSalt, "wrong key length"},
      {"pbkdf2-sha256$10000$" + kSalt + "$", "wrong key length"},
  };
  for (const Case& c : cases) {
    PasswordRecord record;
    std::string error;
    EXPECT_FALSE(parsePasswordRecord(c.text, record, error)) << c.text;
    EXPECT_EQ(error, std::string("password record: ") + c.error) << c.text;
    // A failed parse leaves salt and key empty.
    EXPECT_TRUE(record.salt.empty() && record.key.empty());
  }
  PasswordRecord record;
  std::string error;
  // The accepted range includes 10000000, its upper end.
  EXPECT_TRUE(parsePasswordRecord("pbkdf2-sha256$10000000$" + kSalt + "$" + kKey, record, error));
}

TEST(PasswordRecord, MakesARecordThatRoundTrips) {
  PasswordRecord record;
  std::string error;
  EXPECT_FALSE(makePasswordRecord("1234567", record, error));
  EXPECT_EQ(error, "password must be at least 8 characters");
  // The length check counts bytes, so four two-byte UTF-8 letters pass.
  ASSERT_TRUE(makePasswordRecord("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", record, error)) << error;  // 8 bytes
  const std::string text = formatPasswordRecord(record);
  // 90 = 14 for "pbkdf2-sha256$" + 7 for "600000$" + 24 for the salt + 1 for "$" + 44 for the key.
  EXPECT_EQ(text.size(), 90u);
  // rfind from position 0 returns 0 only when the text starts with this prefix, so new records use
  // 600000 rounds.
  EXPECT_EQ(text.rfind("pbkdf2-sha256$600000$", 0), 0u);
  PasswordRecord back;
  ASSERT_TRUE(parsePasswordRecord(text, back, error)) << error;
  EXPECT_EQ(formatPasswordRecord(back), text);
  EXPECT_TRUE(verifyPassword("\xC3\xA4\xC3\xB6\xC3\xBC\xC3\x9F", back, error));
}

TEST(PasswordRecord, UnusableRecordsAreRefusedWithoutDeriving) {
  std::string error;
  // A default record has no salt or key, so it is refused with its own message.
  EXPECT_FALSE(verifyPassword("anything", PasswordRecord{}, error));
  EXPECT_EQ(error, "password record is not usable");
  EXPECT_EQ(formatPasswordRecord(PasswordRecord{}), "");
  // Empty user names on both sides count as equal.
  PasswordRecord record;
  ASSERT_TRUE(parsePasswordRecord(kKnownRecord, record, error));
  EXPECT_TRUE(verifyCredentials("", "correct horse", "", record, error));
}

}  // namespace
}  // namespace selvane::net
