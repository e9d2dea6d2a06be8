#pragma once
// System cryptography over OpenSSL libcrypto: SHA-256 (incremental and one-shot), HMAC-SHA256,
// PBKDF2-HMAC-SHA256, secure random bytes and constant-time comparison.
//
// Every call keeps its own OpenSSL objects, so any thread may call any of these at any time.
// A failed OpenSSL call reads as the call's name + " failed (OpenSSL error 0x%08lX" + reason + ")".
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

typedef struct evp_md_st EVP_MD;
typedef struct evp_md_ctx_st EVP_MD_CTX;

namespace selvane::platform {

// One SHA-256 in progress: init, any number of updates, one finish. Neither copied nor shared;
// the destructor frees whatever init managed to create.
class Sha256Context {
 public:
  Sha256Context() = default;
  ~Sha256Context();
  Sha256Context(const Sha256Context&) = delete;
  Sha256Context& operator=(const Sha256Context&) = delete;

  // The operations write the error text only when they fail.
  bool init(std::string& error);
  bool update(const void* data, std::uint64_t count, std::string& error);
  // Digest as 64 lower-case hexadecimal digits; the text is left alone on failure.
  bool finish(std::string& digest, std::string& error);
  // The raw digest (digestLength bytes); the vector is left alone on failure.
  bool finish(std::vector<std::uint8_t>& digest, std::string& error);

  EVP_MD* algorithm = nullptr;  // fetched by init
  EVP_MD_CTX* hash = nullptr;   // created by init
  std::uint32_t digestLength = 32;

 private:
  bool finished_ = false;
};

// Lower-case hexadecimal text of a byte run, high half of each byte first.
std::string hexLower(const void* data, std::size_t count);

// One-shot SHA-256. Clears error and output; on success the output holds 32 bytes.
bool sha256(const void* data, std::size_t count, std::vector<std::uint8_t>& out, std::string& error);

// HMAC-SHA256 of data under key. Clears error and output; on success the output holds 32 bytes.
bool hmacSha256(const void* key, std::size_t keyLength, const void* data, std::size_t count,
                std::vector<std::uint8_t>& out, std::string& error);

// PBKDF2 with HMAC-SHA256 (RFC 8018) over the password's bytes. Writes keyLength bytes to key.
// Writes the error text only on failure (the caller decides whether to clear it first).
bool pbkdf2Sha256(const std::string& password, const void* salt, std::size_t saltLength,
                  std::uint64_t iterations, void* key, std::size_t keyLength, std::string& error);

// Fills the buffer from the system's secure generator. Clears the error; a count of 0 succeeds
// without touching the buffer.
bool randomBytes(void* buffer, std::size_t count, std::string& error);

// True when the two runs of count bytes are equal; the time depends on count alone.
bool constantTimeEquals(const void* a, const void* b, std::size_t count);

}  // namespace selvane::platform
