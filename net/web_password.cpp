/*
 * Implements strict standard Base64, PBKDF2-HMAC-SHA256 password records with their one-line text
 * form, and password checks, handing randomness, hashing, key derivation and byte comparison to
 * platform crypto. A record is made with fresh salt, turned into text and parsed back within the
 * bounds usable() checks, and verified by deriving a key from the given password with the record's
 * salt and iterations. makePasswordRecord and parsePasswordRecord reset the output first, so a
 * failure leaves a default record.
 */
#include "net/web_password.h"

#include <cstring>
#include <limits>

#include "platform/crypto.h"

namespace selvane::net {
namespace {

// Standard Base64 alphabet: indexes 0-25 are upper case, 26-51 lower case, 52-61 digits, then '+'
// and '/'; sextet below is its inverse.
constexpr char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
constexpr char kLabel[] = "pbkdf2-sha256$";
constexpr std::size_t kLabelLength = sizeof(kLabel) - 1;

int sextet(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// Appends 3 bytes for each group of four characters, and fewer in a padded last group; on false,
// out may already hold bytes from earlier groups.
bool decodeGroups(const std::string& text, std::vector<std::uint8_t>& out) {
  // Empty text passes and yields no bytes.
  if (text.size() % 4 != 0) return false;
  out.reserve(text.size() / 4 * 3);
  for (std::size_t g = 0; g < text.size(); g += 4) {
    const bool last = g + 4 == text.size();
    int padding = 0;
    int values[4];
    for (int i = 0; i < 4; ++i) {
      const char c = text[g + i];
      if (c == '=') {
        // '=' is allowed only in the last group and only at positions 2 and 3, so a group ends
        // with at most two of them; a letter after padding, as in "QQ=Q", fails below.
        if (!last || i < 2) return false;
        ++padding;
        values[i] = 0;
        continue;
      }
      if (padding > 0) return false;  // data after padding
      values[i] = sextet(c);
      if (values[i] < 0) return false;
    }
    // The bits the missing bytes would have used must be zero: "QQ==" gives 16 and 16, 16 & 0x0F
    // is 0, so it decodes to the byte 65; "QR==" leaves 17 & 0x0F = 1 and is refused.
    if (padding == 2 && (values[1] & 0x0F) != 0) return false;
    if (padding == 1 && (values[2] & 0x03) != 0) return false;
    const std::uint32_t bits = (std::uint32_t(values[0]) << 18) | (std::uint32_t(values[1]) << 12) |
                               (std::uint32_t(values[2]) << 6) | std::uint32_t(values[3]);
    out.push_back(std::uint8_t(bits >> 16));
    if (padding < 2) out.push_back(std::uint8_t(bits >> 8));
    if (padding < 1) out.push_back(std::uint8_t(bits));
  }
  return true;
}

bool allDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (c < '0' || c > '9') return false;
  return true;
}

}  // namespace

bool PasswordRecord::usable() const {
  return iterations >= kMinPasswordIterations && iterations <= kMaxPasswordIterations &&
         salt.size() == kPasswordSaltBytes && key.size() == kPasswordKeyBytes;
}

std::string base64Encode(const std::uint8_t* data, std::size_t count) {
  std::string out;
  // Exact output size: 4 input bytes need 8 characters, since (4 + 2) / 3 * 4 = 8.
  out.reserve((count + 2) / 3 * 4);
  std::size_t i = 0;
  for (; i + 3 <= count; i += 3) {
    const std::uint32_t bits = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8) | data[i + 2];
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += kAlphabet[(bits >> 6) & 63];
    out += kAlphabet[bits & 63];
  }
  // One leftover byte makes two characters and "==", two leftover bytes make three characters and
  // "=", and none adds nothing.
  if (count - i == 1) {
    const std::uint32_t bits = std::uint32_t(data[i]) << 16;
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += "==";
  } else if (count - i == 2) {
    const std::uint32_t bits = (std::uint32_t(data[i]) << 16) | (std::uint32_t(data[i + 1]) << 8);
    out += kAlphabet[(bits >> 18) & 63];
    out += kAlphabet[(bits >> 12) & 63];
    out += kAlphabet[(bits >> 6) & 63];
    out += '=';
  }
  return out;
}

std::string base64Encode(const std::vector<std::uint8_t>& data) {
  return base64Encode(data.data(), data.size());
}

bool base64Decode(const std::string& text, std::vector<std::uint8_t>& out) {
  out.clear();
  if (decodeGroups(text, out)) return true;
  out.clear();
  return false;
}

// These four forward to the platform crypto functions with the same arguments and result.
bool constantTimeEquals(const void* a, const void* b, std::size_t count) {
  return platform::constantTimeEquals(a, b, count);
}

bool randomBytes(void* buffer, std::size_t count, std::string& error) {
  return platform::randomBytes(buffer, count, error);
}

bool sha256(const void* data, std::size_t count, std::vector<std::uint8_t>& out, std::string& error) {
  return platform::sha256(data, count, out, error);
}

bool pbkdf2Sha256(const std::string& password, const std::uint8_t* salt, std::size_t saltLength,
                  std::uint64_t iterations, std::uint8_t* key, std::size_t keyLength,
                  std::string& error) {
  return platform::pbkdf2Sha256(password, salt, saltLength, iterations, key, keyLength, error);
}

bool makePasswordRecord(const std::string& password, PasswordRecord& out, std::string& error) {
  error.clear();
  // Reset first; the new record is built in made and moved into out only after both the salt and
  // the key succeed.
  out = PasswordRecord{};
  // size() counts bytes, so eight UTF-8 bytes pass even when they are fewer characters.
  if (password.size() < kMinPasswordLength) {
    error = "password must be at least " + std::to_string(kMinPasswordLength) + " characters";
    return false;
  }
  PasswordRecord made;
  made.salt.resize(kPasswordSaltBytes);
  made.key.resize(kPasswordKeyBytes);
  if (!randomBytes(made.salt.data(), made.salt.size(), error)) return false;
  if (!pbkdf2Sha256(password, made.salt.data(), made.salt.size(), made.iterations, made.key.data(),
                    made.key.size(), error))
    return false;
  out = std::move(made);
  return true;
}

bool parsePasswordRecord(const std::string& text, PasswordRecord& out, std::string& error) {
  error.clear();
  out = PasswordRecord{};
  auto fail = [&](const char* why) {
    error = std::string("password record: ") + why;
    return false;
  };
  // Using <= rather than < demands at least one character after the label.
  if (text.size() <= kLabelLength || text.compare(0, kLabelLength, kLabel) != 0)
    return fail("unrecognised algorithm label");
  // Iterations, salt and key are split at the next two '$'; a further '$' is refused, so the key
  // runs to the end.
  const std::size_t iterEnd = text.find('$', kLabelLength);
  if (iterEnd == std::string::npos) return fail("missing salt field");
  const std::size_t saltEnd = text.find('$', iterEnd + 1);
  if (saltEnd == std::string::npos) return fail("missing key field");
  if (text.find('$', saltEnd + 1) != std::string::npos) return fail("unexpected trailing field");

  const std::string iterText = text.substr(kLabelLength, iterEnd - kLabelLength);
  if (!allDigits(iterText)) return fail("iteration count is not a decimal number");
  std::uint64_t iterations = 0;
  for (char c : iterText) {
    const std::uint64_t digit = std::uint64_t(c - '0');
    // Checked before multiplying, so iterations * 10 + digit never overflows uint64.
    if (iterations > (std::numeric_limits<std::uint64_t>::max() - digit) / 10)
      return fail("iteration count out of range");
    iterations = iterations * 10 + digit;
  }
  if (iterations < kMinPasswordIterations || iterations > kMaxPasswordIterations)
    return fail("iteration count outside the accepted range");

  std::vector<std::uint8_t> salt, key;
  if (!base64Decode(text.substr(iterEnd + 1, saltEnd - iterEnd - 1), salt))
    return fail("salt is not valid base64");
  if (!base64Decode(text.substr(saltEnd + 1), key)) return fail("key is not valid base64");
  if (salt.size() != kPasswordSaltBytes) return fail("wrong salt length");
  if (key.size() != kPasswordKeyBytes) return fail("wrong key length");

  // kMaxPasswordIterations fits in 32 bits, so this narrowing keeps the value.
  out.iterations = std::uint32_t(iterations);
  out.salt = std::move(salt);
  out.key = std::move(key);
  return true;
}

std::string formatPasswordRecord(const PasswordRecord& record) {
  // For any usable record, the output parses back through parsePasswordRecord.
  if (!record.usable()) return {};
  return std::string(kLabel) + std::to_string(record.iterations) + "$" + base64Encode(record.salt) +
         "$" + base64Encode(record.key);
}

bool verifyPassword(const std::string& password, const PasswordRecord& record, std::string& error) {
  error.clear();
  if (!record.usable()) {
    error = "password record is not usable";
    return false;
  }
  // Sized to kPasswordKeyBytes; usable() has already ensured record.key holds exactly that many
  // bytes, so the comparison stays within it.
  std::uint8_t derived[kPasswordKeyBytes] = {};
  if (!pbkdf2Sha256(password, record.salt.data(), record.salt.size(), record.iterations, derived,
                    sizeof derived, error))
    return false;
  return constantTimeEquals(derived, record.key.data(), sizeof derived);
}

bool verifyCredentials(const std::string& givenUser, const std::string& givenPassword,
                       const std::string& storedUser, const PasswordRecord& record,
                       std::string& error) {
  // Both results are computed before being combined, so the key derivation runs even for a wrong
  // user name; unequal name lengths skip only the byte comparison.
  const bool userMatches = givenUser.size() == storedUser.size() &&
                           constantTimeEquals(givenUser.data(), storedUser.data(), givenUser.size());
  const bool passwordMatches = verifyPassword(givenPassword, record, error);
  return userMatches && passwordMatches;
}

}  // namespace selvane::net
