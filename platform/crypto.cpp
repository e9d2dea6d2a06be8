/*
 * Wraps OpenSSL libcrypto for digests, keyed hashes, key derivation, random bytes and comparison,
 * and turns each failed call into text built by opensslFailure. Sha256Context keeps a fetched
 * algorithm and a digest context between init, update and finish, and its finished_ flag makes any
 * later update or finish fail. The one-shot sha256 uses an algorithm fetched once per process and
 * one digest context per thread, which it initialises again on every call. Null pointers with zero
 * lengths are replaced by a one-byte static, so OpenSSL always gets a buffer.
 */
#include "platform/crypto.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>

#include <climits>
#include <cstdio>

namespace selvane::platform {

namespace {

// The text of a failed OpenSSL call, taken from (and clearing) this thread's error queue.
std::string opensslFailure(const char* call, const char* detail = nullptr) {
  // The newest queued error gives the number. With an empty queue the code is 0, which prints
  // "0x00000000" with no reason unless a detail is passed, as the argument checks below do.
  const unsigned long code = ERR_peek_last_error();
  char number[32];
  std::snprintf(number, sizeof number, "0x%08lX", code);
  std::string text = std::string(call) + " failed (OpenSSL error " + number;
  const char* reason = detail ? detail : (code ? ERR_reason_error_string(code) : nullptr);
  if (reason && *reason) text += std::string(": ") + reason;
  text += ")";
  // Clearing the queue stops this failure's errors from being reported again by the next failed
  // call on the same thread.
  ERR_clear_error();
  return text;
}

}  // namespace

Sha256Context::~Sha256Context() {
  if (hash) EVP_MD_CTX_free(hash);
  if (algorithm) EVP_MD_free(algorithm);
}

bool Sha256Context::init(std::string& error) {
  algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  if (!algorithm) {
    error = opensslFailure("EVP_MD_fetch(SHA256)");
    return false;
  }
  const int size = EVP_MD_get_size(algorithm);
  if (size <= 0) {
    error = opensslFailure("EVP_MD_get_size(SHA256)");
    return false;
  }
  digestLength = static_cast<std::uint32_t>(size);
  hash = EVP_MD_CTX_new();
  if (!hash || EVP_DigestInit_ex(hash, algorithm, nullptr) != 1) {
    error = opensslFailure("EVP_DigestInit_ex(SHA256)");
    return false;
  }
  return true;
}

bool Sha256Context::update(const void* data, std::uint64_t count, std::string& error) {
  // A zero-length update returns true before the state check, so it is accepted even before init
  // or after finish.
  if (count == 0) return true;
  if (!hash || finished_) {
    error = opensslFailure("EVP_DigestUpdate", hash ? "the hash is already finished" : "no hash");
    return false;
  }
  // Pieces of at most 2^30 bytes keep every length well inside what any layer below accepts.
  const auto* p = static_cast<const unsigned char*>(data);
  constexpr std::uint64_t kPiece = std::uint64_t{1} << 30;
  while (count > 0) {
    // Example: 3 GiB plus 5 bytes goes in as three pieces of 2^30 bytes and a last piece of 5.
    const std::uint64_t n = count < kPiece ? count : kPiece;
    if (EVP_DigestUpdate(hash, p, static_cast<std::size_t>(n)) != 1) {
      error = opensslFailure("EVP_DigestUpdate");
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

bool Sha256Context::finish(std::vector<std::uint8_t>& digest, std::string& error) {
  if (!hash || finished_) {
    error = opensslFailure("EVP_DigestFinal_ex", hash ? "the hash is already finished" : "no hash");
    return false;
  }
  unsigned char buffer[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  // The flag is set before the final call, so even a failed finish can't be retried or followed by
  // updates.
  finished_ = true;
  // A digestLength larger than the stack buffer is refused before OpenSSL writes into it, and a
  // result whose size differs from the recorded length is rejected.
  if (digestLength == 0 || digestLength > sizeof buffer ||
      EVP_DigestFinal_ex(hash, buffer, &length) != 1 || length != digestLength) {
    error = opensslFailure("EVP_DigestFinal_ex");
    return false;
  }
  digest.assign(buffer, buffer + length);
  return true;
}

bool Sha256Context::finish(std::string& digest, std::string& error) {
  std::vector<std::uint8_t> raw;
  if (!finish(raw, error)) return false;
  digest = hexLower(raw.data(), raw.size());
  return true;
}

// Each byte gives two digits, high four bits first, so 0xA7 becomes "a7" and 32 digest bytes
// become 64 characters. A count of 0 gives an empty string.
std::string hexLower(const void* data, std::size_t count) {
  static constexpr char kDigits[] = "0123456789abcdef";
  const auto* p = static_cast<const unsigned char*>(data);
  std::string text;
  text.reserve(count * 2);
  for (std::size_t i = 0; i < count; ++i) {
    text.push_back(kDigits[p[i] >> 4]);
    text.push_back(kDigits[p[i] & 0x0F]);
  }
  return text;
}

namespace {

// SHA-256 fetched once for the process: an implicit fetch on every digest (EVP_sha256()) takes
// the library's method-store locks each time, which all threads share.
const EVP_MD* sha256Algorithm() {
  static EVP_MD* const algorithm = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  return algorithm;
}

// Each thread reuses one digest context, so a digest neither allocates nor touches the
// algorithm's shared reference count.
EVP_MD_CTX* threadDigestContext() {
  struct Owned {
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    ~Owned() { EVP_MD_CTX_free(ctx); }
  };
  static thread_local Owned owned;
  return owned.ctx;
}

}  // namespace

bool sha256(const void* data, std::size_t count, std::vector<std::uint8_t>& out, std::string& error) {
  error.clear();
  out.clear();
  if (!data && count != 0) {
    error = opensslFailure("EVP_Digest(SHA256)", "null input");
    return false;
  }
  // Null data with count 0 is hashed as the empty input through this pointer.
  static const unsigned char kNothing = 0;
  unsigned char buffer[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  const EVP_MD* algorithm = sha256Algorithm();
  EVP_MD_CTX* ctx = threadDigestContext();
  // EVP_DigestInit_ex starts each digest afresh on the context this thread reuses.
  if (!algorithm || !ctx || EVP_DigestInit_ex(ctx, algorithm, nullptr) != 1 ||
      EVP_DigestUpdate(ctx, data ? data : &kNothing, count) != 1 ||
      EVP_DigestFinal_ex(ctx, buffer, &length) != 1 || length != 32) {
    error = opensslFailure("EVP_Digest(SHA256)");
    return false;
  }
  out.assign(buffer, buffer + length);
  return true;
}

bool hmacSha256(const void* key, std::size_t keyLength, const void* data, std::size_t count,
                std::vector<std::uint8_t>& out, std::string& error) {
  error.clear();
  out.clear();
  // HMAC takes the key length as int, hence the INT_MAX bound. Null pointers are allowed only with
  // zero lengths.
  if ((!key && keyLength != 0) || (!data && count != 0) || keyLength > INT_MAX) {
    error = opensslFailure("HMAC(SHA256)", "invalid argument");
    return false;
  }
  static const unsigned char kNothing = 0;
  unsigned char buffer[EVP_MAX_MD_SIZE];
  unsigned int length = 0;
  if (!HMAC(EVP_sha256(), key ? key : &kNothing, static_cast<int>(keyLength),
            static_cast<const unsigned char*>(data ? data : &kNothing), count, buffer, &length) ||
      length != 32) {
    error = opensslFailure("HMAC(SHA256)");
    return false;
  }
  out.assign(buffer, buffer + length);
  return true;
}

bool pbkdf2Sha256(const std::string& password, const void* salt, std::size_t saltLength,
                  std::uint64_t iterations, void* key, std::size_t keyLength, std::string& error) {
  // Every length and the iteration count are passed to OpenSSL as int, so each is bounded by
  // INT_MAX, and zero iterations is refused.
  if ((!salt && saltLength != 0) || (!key && keyLength != 0) || password.size() > INT_MAX ||
      saltLength > INT_MAX || keyLength > INT_MAX || iterations == 0 || iterations > INT_MAX) {
    error = opensslFailure("PKCS5_PBKDF2_HMAC(SHA256)", "invalid argument");
    return false;
  }
  // A zero-length key succeeds after the checks without calling OpenSSL and leaves key untouched.
  if (keyLength == 0) return true;
  static const unsigned char kNothing = 0;
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                        static_cast<const unsigned char*>(salt ? salt : &kNothing),
                        static_cast<int>(saltLength), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(keyLength), static_cast<unsigned char*>(key)) != 1) {
    error = opensslFailure("PKCS5_PBKDF2_HMAC(SHA256)");
    return false;
  }
  return true;
}

bool randomBytes(void* buffer, std::size_t count, std::string& error) {
  error.clear();
  if (count == 0) return true;
  if (!buffer) {
    error = "randomBytes: null destination";
    return false;
  }
  auto* p = static_cast<unsigned char*>(buffer);
  while (count > 0) {
    // RAND_bytes takes an int count, so large requests go in chunks: 5,000,000,000 bytes are
    // filled as 2147483647, 2147483647 and 705032706.
    const std::size_t n = count < INT_MAX ? count : INT_MAX;
    if (RAND_bytes(p, static_cast<int>(n)) != 1) {
      error = opensslFailure("RAND_bytes");
      return false;
    }
    p += n;
    count -= n;
  }
  return true;
}

bool constantTimeEquals(const void* a, const void* b, std::size_t count) {
  // A count of 0 returns true without reading either pointer, so null pointers are allowed in that
  // case.
  if (count == 0) return true;
  return CRYPTO_memcmp(a, b, count) == 0;
}

}  // namespace selvane::platform
