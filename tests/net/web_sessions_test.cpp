#include "net/web_sessions.h"

#include <gtest/gtest.h>

#include <thread>

#include "net/web_password.h"

namespace selvane::net {
namespace {

TEST(SessionStore, TokensLiveUntilExactlyTheirEnd) {
  SessionStore store;
  std::string token, error;
  ASSERT_TRUE(store.create(1000, token, error)) << error;
  EXPECT_EQ(token.size(), 43u);
  EXPECT_EQ(token.find_first_not_of(
                "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
            std::string::npos);
  EXPECT_TRUE(store.validate(token, 1000 + 43199));
  EXPECT_EQ(store.count(), 1u);
  EXPECT_FALSE(store.validate(token, 1000 + 43200));
  EXPECT_EQ(store.count(), 0u);  // swept
}

TEST(SessionStore, RefusesNearMissesAndOtherForms) {
  SessionStore store;
  std::string token, error;
  ASSERT_TRUE(store.create(0, token, error));
  std::string changed = token;
  changed.back() = changed.back() == 'A' ? 'B' : 'A';
  EXPECT_FALSE(store.validate(changed, 1));
  std::string padded = token + "=";
  EXPECT_FALSE(store.validate(padded, 1));
  EXPECT_FALSE(store.validate("", 1));
  EXPECT_FALSE(store.revoke(""));
  EXPECT_FALSE(store.revoke(changed));
  EXPECT_TRUE(store.validate(token, 1));
  EXPECT_TRUE(store.revoke(token));
  EXPECT_FALSE(store.validate(token, 1));
}

TEST(SessionStore, The33rdSessionEvictsTheOldest) {
  SessionStore store;
  std::vector<std::string> tokens(33);
  std::string error;
  for (int i = 0; i < 33; ++i) ASSERT_TRUE(store.create(10 + i, tokens[i], error));
  EXPECT_EQ(store.count(), 32u);
  EXPECT_FALSE(store.validate(tokens[0], 50));
  EXPECT_TRUE(store.validate(tokens[1], 50));
  EXPECT_TRUE(store.validate(tokens[32], 50));
  // Expired sessions stay counted until a create or validate sweeps them.
  SessionStore aging;
  std::string t;
  ASSERT_TRUE(aging.create(0, t, error));
  EXPECT_FALSE(aging.revoke("not-a-session"));
  EXPECT_EQ(aging.count(), 1u);
  ASSERT_TRUE(aging.create(43200, t, error));
  EXPECT_EQ(aging.count(), 1u);
}

// Each thread checks sessions against a copy of its own: what another thread changed holds at
// the very next check.
TEST(SessionStore, ChangesOnOneThreadHoldAtOnceOnAnother) {
  SessionStore store;
  std::string kept, ended, added, error;
  ASSERT_TRUE(store.create(1000, kept, error));
  ASSERT_TRUE(store.create(1000, ended, error));
  ASSERT_TRUE(store.validate(ended, 1001));
  std::thread([&] { EXPECT_TRUE(store.revoke(ended)); }).join();
  EXPECT_FALSE(store.validate(ended, 1001));
  EXPECT_TRUE(store.validate(kept, 1001));
  std::thread([&] { EXPECT_TRUE(store.create(1001, added, error)); }).join();
  EXPECT_TRUE(store.validate(added, 1002));
  // Another store read on this thread answers only for itself.
  SessionStore other;
  EXPECT_FALSE(other.validate(added, 1002));
  EXPECT_TRUE(store.validate(added, 1002));
  // A session that runs out is refused and swept, though this thread's copy still had it.
  EXPECT_FALSE(store.validate(kept, 1000 + 43200));
  EXPECT_EQ(store.count(), 1u);
  std::thread([&] { store.clear(); }).join();
  EXPECT_FALSE(store.validate(added, 1002));
  EXPECT_EQ(store.count(), 0u);
}

TEST(SignInThrottle, BlocksAfterFiveFailuresUntilTheWindowEnds) {
  SignInThrottle throttle;
  for (int i = 0; i < 4; ++i) EXPECT_EQ(throttle.recordFailure("10.0.0.1", 100 + i * 50), std::uint64_t(i + 1));
  EXPECT_TRUE(throttle.allowed("10.0.0.1", 299));
  EXPECT_EQ(throttle.recordFailure("10.0.0.1", 399), 5u);
  EXPECT_FALSE(throttle.allowed("10.0.0.1", 399));
  EXPECT_EQ(throttle.retryAfter("10.0.0.1", 399), 1);
  EXPECT_EQ(throttle.retryAfter("10.0.0.1", 390), 10);
  EXPECT_TRUE(throttle.allowed("10.0.0.2", 399));  // counted apart
  EXPECT_TRUE(throttle.allowed("10.0.0.1", 400));
  EXPECT_EQ(throttle.retryAfter("10.0.0.1", 400), 0);
  EXPECT_EQ(throttle.recordFailure("10.0.0.1", 400), 1u);  // a new run
}

TEST(SignInThrottle, ForgetsOneClientAndCapsItsRecords) {
  SignInThrottle throttle;
  for (int i = 0; i < 5; ++i) {
    throttle.recordFailure("a", 0);
    throttle.recordFailure("b", 0);
  }
  throttle.forget("a");
  EXPECT_TRUE(throttle.allowed("a", 1));
  EXPECT_FALSE(throttle.allowed("b", 1));
  SignInThrottle full;
  for (int i = 0; i < 5; ++i) full.recordFailure("first", 0);
  // Appending rather than "c" + to_string(i): GCC 12 warns falsely (-Wrestrict) about the
  // insert that operator+ does on its temporary.
  for (int i = 1; i < 1024; ++i) full.recordFailure(std::string("c").append(std::to_string(i)), 0);
  EXPECT_EQ(full.recordCount(), 1024u);
  EXPECT_FALSE(full.allowed("first", 1));
  full.recordFailure("newcomer", 1);
  EXPECT_EQ(full.recordCount(), 1024u);
  EXPECT_TRUE(full.allowed("first", 1));  // the oldest record went
}

}  // namespace
}  // namespace selvane::net
