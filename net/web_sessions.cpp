/*
 * Keeps signed-in sessions as SHA-256 digests of random tokens, and counts failed sign-ins per
 * client address. create draws random bytes, turns them into URL-safe text and stores only their
 * digest with an expiry. validate and revoke hash the presented token and compare digests, never
 * raw tokens. SignInThrottle keeps one record per client with a failure count and the start of its
 * window. admitAttempt counts an attempt before the password check, withdrawAttempt takes it back
 * only within the same window, and forget drops the record. Both stores drop their oldest entries
 * at their size caps.
 */
#include "net/web_sessions.h"

#include <algorithm>

#include "net/web_password.h"

namespace selvane::net {
namespace {

// The hashing error text is dropped, so a token that cannot be hashed simply fails validation or
// revocation.
bool digestOf(const std::string& token, std::vector<std::uint8_t>& digest) {
  std::string error;
  return sha256(token.data(), token.size(), digest, error);
}

bool sameDigest(const std::vector<std::uint8_t>& a, const std::vector<std::uint8_t>& b) {
  // A length mismatch returns false before any byte is compared, so constantTimeEquals only ever
  // sees buffers of equal length.
  return a.size() == b.size() && constantTimeEquals(a.data(), b.data(), a.size());
}

// Both must hold. For example, 5 failures with windowStart 1000 block the client while now is
// below 1300.
bool blocked(const SignInRecord& r, std::int64_t now) {
  return r.failures >= SignInThrottle::kBlockingFailures &&
         now - r.windowStart < SignInThrottle::kWindowSeconds;
}

}  // namespace

bool SessionStore::create(std::int64_t now, std::string& token, std::string& error) {
  error.clear();
  token.clear();
  std::uint8_t raw[kTokenBytes];
  if (!randomBytes(raw, sizeof raw, error)) return false;
  std::string text = base64Encode(raw, sizeof raw);
  while (!text.empty() && text.back() == '=') text.pop_back();
  std::replace(text.begin(), text.end(), '+', '-');
  std::replace(text.begin(), text.end(), '/', '_');
  std::vector<std::uint8_t> digest;
  if (!sha256(text.data(), text.size(), digest, error)) return false;
  // Expired sessions are trimmed from the front, then the oldest until a slot is free, so at most
  // kMaxSessions remain. The first loop stops at the first live entry, so expired entries behind
  // it wait for validate's sweep.
  entries_.update([&](std::deque<SessionEntry>& entries) {
    while (!entries.empty() && entries.front().expiresAt <= now) entries.pop_front();
    while (entries.size() >= kMaxSessions) entries.pop_front();
    entries.push_back(SessionEntry{std::move(digest), now + kLifetimeSeconds});
  });
  token = std::move(text);
  return true;
}

bool SessionStore::validate(const std::string& token, std::int64_t now) {
  if (token.empty()) return false;
  std::vector<std::uint8_t> digest;
  if (!digestOf(token, digest)) return false;
  // Every live session is compared, with no early exit: the time taken does not tell which
  // one matched, or how much of a digest did.
  bool found = false, expired = false;
  for (const SessionEntry& entry : entries_.read()) {
    if (entry.expiresAt <= now) {
      expired = true;
      continue;
    }
    if (sameDigest(entry.tokenDigest, digest)) found = true;
  }
  // With no expired entry seen, nothing needs writing and the read-only answer stands.
  if (!expired) return found;
  // A session has run out: sweep it from the store, and answer from the store itself.
  return entries_.update([&](std::deque<SessionEntry>& entries) {
    bool live = false;
    for (auto it = entries.begin(); it != entries.end();) {
      if (it->expiresAt <= now) {
        it = entries.erase(it);
        continue;
      }
      if (sameDigest(it->tokenDigest, digest)) live = true;
      ++it;
    }
    return live;
  });
}

bool SessionStore::revoke(const std::string& token) {
  if (token.empty()) return false;
  std::vector<std::uint8_t> digest;
  if (!digestOf(token, digest)) return false;
  return entries_.update([&](std::deque<SessionEntry>& entries) {
    for (auto it = entries.begin(); it != entries.end(); ++it) {
      if (sameDigest(it->tokenDigest, digest)) {
        // erase invalidates it, so the loop returns at once and only the first matching entry
        // goes.
        entries.erase(it);
        return true;
      }
    }
    return false;
  });
}

void SessionStore::clear() {
  // Swapping with an empty deque releases its storage as well as its elements.
  entries_.update([](std::deque<SessionEntry>& entries) { std::deque<SessionEntry>().swap(entries); });
}

std::uint64_t SessionStore::count() const {
  return entries_.inspect([](const std::deque<SessionEntry>& entries) { return entries.size(); });
}

SignInRecord* SignInThrottle::find(const std::string& client) {
  for (auto& r : records_)
    if (r.client == client) return &r;
  return nullptr;
}

bool SignInThrottle::allowed(const std::string& client, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SignInRecord* r = find(client);
  return !(r && blocked(*r, now));
}

std::uint64_t SignInThrottle::recordFailure(const std::string& client, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  return countFailureLocked(client, now);
}

bool SignInThrottle::admitAttempt(const std::string& client, std::int64_t now, std::int64_t& runStart) {
  std::lock_guard<std::mutex> lock(mutex_);
  // A blocked client is refused without counting, so retries while blocked neither raise the count
  // nor move the window.
  if (const SignInRecord* r = find(client); r && blocked(*r, now)) return false;
  countFailureLocked(client, now);
  // find cannot be null here, because countFailureLocked has just found or added the record under
  // the same lock.
  runStart = find(client)->windowStart;
  return true;
}

void SignInThrottle::withdrawAttempt(const std::string& client, std::int64_t runStart) {
  std::lock_guard<std::mutex> lock(mutex_);
  SignInRecord* r = find(client);
  // If the window has restarted since admission, the count belongs to a newer run and is left
  // alone.
  if (r && r->windowStart == runStart && r->failures > 0) --r->failures;
}

std::uint64_t SignInThrottle::countFailureLocked(const std::string& client, std::int64_t now) {
  if (SignInRecord* r = find(client)) {
    // Within the window the count grows. After it, a new window starts at now with a count of 1.
    if (now - r->windowStart < kWindowSeconds) {
      ++r->failures;
    } else {
      r->failures = 1;
      r->windowStart = now;
    }
    return r->failures;
  }
  while (records_.size() >= kMaxRecords) records_.pop_front();
  records_.push_back(SignInRecord{client, 1, now});
  return 1;
}

void SignInThrottle::forget(const std::string& client) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = records_.begin(); it != records_.end(); ++it) {
    if (it->client == client) {
      records_.erase(it);
      return;
    }
  }
}

std::int64_t SignInThrottle::retryAfter(const std::string& client, std::int64_t now) {
  std::lock_guard<std::mutex> lock(mutex_);
  const SignInRecord* r = find(client);
  if (!r || !blocked(*r, now)) return 0;
  // For example, windowStart 1000 and now 1250 give 50 seconds.
  return std::max<std::int64_t>(1, r->windowStart + kWindowSeconds - now);
}

void SignInThrottle::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  std::deque<SignInRecord>().swap(records_);
}

std::size_t SignInThrottle::recordCount() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return records_.size();
}

}  // namespace selvane::net
