#pragma once
// Web sign-in secrets: strict standard Base64, PBKDF2-HMAC-SHA256 password records and their
// one-line text form ("pbkdf2-sha256$<iterations>$<salt>$<key>"), and the primitives the
// session store shares with them. The password itself is never kept anywhere.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::net {

inline constexpr std::uint32_t kPasswordIterations = 600000;
inline constexpr std::uint64_t kMinPasswordIterations = 10000;
inline constexpr std::uint64_t kMaxPasswordIterations = 10000000;
inline constexpr std::size_t kPasswordSaltBytes = 16;
inline constexpr std::size_t kPasswordKeyBytes = 32;
inline constexpr std::size_t kMinPasswordLength = 8;

struct PasswordRecord {
  std::uint32_t iterations = kPasswordIterations;
  std::vector<std::uint8_t> salt;
  std::vector<std::uint8_t> key;

  // Iterations within the accepted range, 16 salt bytes and 32 key bytes.
  bool usable() const;
};

std::string base64Encode(const std::uint8_t* data, std::size_t count);
std::string base64Encode(const std::vector<std::uint8_t>& data);
// Strict: whole groups of four, canonical padding in the last group only, no other characters.
// The output is empty whenever the result is false.
bool base64Decode(const std::string& text, std::vector<std::uint8_t>& out);

bool constantTimeEquals(const void* a, const void* b, std::size_t count);
bool randomBytes(void* buffer, std::size_t count, std::string& error);
bool sha256(const void* data, std::size_t count, std::vector<std::uint8_t>& out, std::string& error);
bool pbkdf2Sha256(const std::string& password, const std::uint8_t* salt, std::size_t saltLength,
                  std::uint64_t iterations, std::uint8_t* key, std::size_t keyLength,
                  std::string& error);

// New record with fresh salt at kPasswordIterations; refuses passwords under 8 bytes.
bool makePasswordRecord(const std::string& password, PasswordRecord& out, std::string& error);
// Reads the text form; errors start with "password record: " and name the first fault found.
bool parsePasswordRecord(const std::string& text, PasswordRecord& out, std::string& error);
// The text form of a usable record, empty for any other.
std::string formatPasswordRecord(const PasswordRecord& record);
bool verifyPassword(const std::string& password, const PasswordRecord& record, std::string& error);
// A wrong user name costs the same derivation as a wrong password.
bool verifyCredentials(const std::string& givenUser, const std::string& givenPassword,
                       const std::string& storedUser, const PasswordRecord& record,
                       std::string& error);

}  // namespace selvane::net
