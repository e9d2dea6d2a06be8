#pragma once
// Browser sessions after a good sign-in, and the per-address sign-in throttle. Both take "now"
// (whole seconds) from the caller and serialise themselves with their own mutex; neither
// holds it while hashing or drawing random bytes.
#include <cstdint>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "net/read_mostly.h"

namespace selvane::net {

struct SessionEntry {
  std::vector<std::uint8_t> tokenDigest;  // SHA-256 of the token text; the token is not kept
  std::int64_t expiresAt = 0;             // live while now < expiresAt
};

class SessionStore {
 public:
  static constexpr std::int64_t kLifetimeSeconds = 43200;
  static constexpr std::size_t kMaxSessions = 32;
  static constexpr std::size_t kTokenBytes = 32;

  // A new session; the token is 43 URL-safe Base64 characters of 32 random bytes.
  bool create(std::int64_t now, std::string& token, std::string& error);
  // Sweeps expired sessions and tells whether the token names a live one.
  bool validate(const std::string& token, std::int64_t now);
  bool revoke(const std::string& token);
  void clear();
  // Sessions held, expired ones not yet swept included.
  std::uint64_t count() const;

 private:
  // Every signed-in request validates: each I/O thread reads its own copy of the sessions and
  // takes the lock only after a change (or to sweep an expired session).
  ReadMostly<std::deque<SessionEntry>> entries_;
};

struct SignInRecord {
  std::string client;  // remote address, without port
  std::uint64_t failures = 0;
  std::int64_t windowStart = 0;
};

class SignInThrottle {
 public:
  static constexpr std::int64_t kWindowSeconds = 300;
  static constexpr std::uint64_t kBlockingFailures = 5;
  static constexpr std::size_t kMaxRecords = 1024;

  bool allowed(const std::string& client, std::int64_t now);
  // The failure count of the client's current run, this one included.
  std::uint64_t recordFailure(const std::string& client, std::int64_t now);
  // Counts a sign-in attempt as a failure when it is admitted, before its password is
  // checked, so that attempts queued or running at the same time count as well and no more
  // than kBlockingFailures passwords are ever checked per address and window. False (nothing
  // counted) while the client is blocked; otherwise `runStart` identifies the run it joined.
  bool admitAttempt(const std::string& client, std::int64_t now, std::int64_t& runStart);
  // Takes back an admitted attempt whose password was never checked (refused as busy).
  void withdrawAttempt(const std::string& client, std::int64_t runStart);
  void forget(const std::string& client);
  // Seconds until the client may try again; 0 when it is not blocked.
  std::int64_t retryAfter(const std::string& client, std::int64_t now);
  void clear();
  std::size_t recordCount() const;

 private:
  SignInRecord* find(const std::string& client);  // mutex held by the caller
  std::uint64_t countFailureLocked(const std::string& client, std::int64_t now);

  mutable std::mutex mutex_;
  std::deque<SignInRecord> records_;
};

}  // namespace selvane::net
