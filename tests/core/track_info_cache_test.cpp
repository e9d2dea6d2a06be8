/*
 * Tests the track-info cache against a scripted provider. The provider is a set of free functions
 * that read and count through the global fake, which is reset before every test. The cases cover
 * when an answer is stored or asked again, the bounds on stored fields and entry count, and
 * eviction by insertion order. They also cover how replacing or closing the provider clears
 * answers, and how readText pieces become lines.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/track_info_cache.h"

using namespace selvane::core;

namespace {

struct FakeInfo {
  // Answer code that lookup returns; 1 fills the out fields, and the tests show 0 is never cached
  // while 2 caches a not-found entry.
  int result = 1;
  int lookups = 0, releases = 0, creates = 0, destroys = 0;
  std::string type = "A320";
  std::vector<std::string> text;  // one piece per readText call
  size_t nextText = 0;
};
FakeInfo fake;
int instanceTag;

void* create() { ++fake.creates; return &instanceTag; }
void destroy(void*) { ++fake.destroys; }
int lookup(void*, const char*, uint32_t, TrackInfo* out) {
  ++fake.lookups;
  if (fake.result == 1) {
    out->registration = "G-ABCD";
    // Points into fake.type's buffer, so it stays valid only until fake.type is next assigned.
    out->type = fake.type.c_str();
    out->country = nullptr;
  }
  return fake.result;
}
void release(void*, TrackInfo*) { ++fake.releases; }
int readText(void*, char* buf, size_t cap) {
  if (fake.nextText >= fake.text.size()) return 0;
  const std::string& piece = fake.text[fake.nextText++];
  piece.copy(buf, cap);
  return static_cast<int>(piece.size());  // may claim more than cap
}

// kTable and kOther hold equal fields at different addresses. Setting the same table again keeps
// the cache, while switching to the other clears it and destroys the old instance.
const TrackInfoTable kTable = {sizeof(TrackInfoTable), 0, create, lookup, release, readText, destroy};
const TrackInfoTable kOther = {sizeof(TrackInfoTable), 0, create, lookup, release, readText, destroy};

}  // namespace

class TrackInfoCacheTest : public ::testing::Test {
 protected:
  void SetUp() override { fake = FakeInfo{}; }
};

TEST_F(TrackInfoCacheTest, AnswersAreCachedOnceAndBounded) {
  TrackInfoCache cache;
  EXPECT_EQ(cache.lookup("abc", 1), nullptr);
  cache.setProvider(&kTable);
  ASSERT_TRUE(cache.isActive());
  // An empty key returns null without reaching the provider, as the single counted lookup below
  // shows.
  EXPECT_EQ(cache.lookup("", 1), nullptr);
  fake.type = std::string(200, 't');
  const TrackInfoEntry* e = cache.lookup("abc", 1);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(e->found);
  EXPECT_EQ(e->registration, "G-ABCD");
  // The 200-character type is stored cut to 128.
  EXPECT_EQ(e->type.size(), 128u);
  EXPECT_EQ(e->country, "");
  EXPECT_EQ(cache.lookup("abc", 1), e);
  EXPECT_EQ(fake.lookups, 1);
  EXPECT_EQ(fake.releases, 1);
}

TEST_F(TrackInfoCacheTest, PendingAndUnknownAnswers) {
  TrackInfoCache cache;
  cache.setProvider(&kTable);
  fake.result = 0;
  // A pending answer (0) is asked for again on every call and never stored.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(cache.lookup("k", 1), nullptr);
  EXPECT_EQ(fake.lookups, 3);
  EXPECT_EQ(cache.size(), 0u);
  fake.result = 2;
  const TrackInfoEntry* e = cache.lookup("k", 1);
  ASSERT_NE(e, nullptr);
  EXPECT_FALSE(e->found);
  EXPECT_EQ(cache.lookup("k", 1), e);
  EXPECT_EQ(fake.lookups, 4);
  EXPECT_EQ(fake.releases, 0);
}

TEST_F(TrackInfoCacheTest, EvictsTheOldestInsertionNotTheOldestUse) {
  TrackInfoCache cache;
  cache.setProvider(&kTable);
  for (int i = 0; i < 2048; ++i) cache.lookup(std::to_string(i) + "k", 1);
  EXPECT_NE(cache.lookup("0k", 1), nullptr);  // a hit does not refresh it
  // A 2049th key evicts 0k, the first inserted, despite the hit just above. Asking for 0k again
  // re-inserts it and evicts 1k, so 2k stays cached.
  cache.lookup("new", 1);
  EXPECT_EQ(cache.size(), 2048u);
  const int before = fake.lookups;
  cache.lookup("0k", 1);  // asked again: it was evicted
  EXPECT_EQ(fake.lookups, before + 1);
  cache.lookup("2k", 1);  // still cached
  EXPECT_EQ(fake.lookups, before + 1);
}

TEST_F(TrackInfoCacheTest, ProviderChangeForgetsAnswers) {
  TrackInfoCache cache;
  cache.setProvider(&kTable);
  cache.lookup("a", 1);
  cache.setProvider(&kTable);
  EXPECT_EQ(cache.size(), 1u);
  cache.setProvider(&kOther);
  EXPECT_EQ(fake.destroys, 1);
  EXPECT_EQ(cache.size(), 0u);
  cache.closeProvider();
  EXPECT_EQ(fake.destroys, 2);
  EXPECT_FALSE(cache.isActive());
  EXPECT_TRUE(cache.takeLines().empty());
}

TEST_F(TrackInfoCacheTest, TextLines) {
  TrackInfoCache cache;
  cache.setProvider(&kTable);
  // The empty line between A and B is dropped; B waits for its newline.
  fake.text = {"A\n\nB"};
  EXPECT_EQ(cache.takeLines(), std::vector<std::string>{"A"});
  fake.text.push_back("\r\n");
  // Only a newline ends a line, so the carriage return stays in the text.
  EXPECT_EQ(cache.takeLines(), std::vector<std::string>{"B\r"});
  // A claim above the buffer's capacity contributes exactly the capacity; a rest beyond
  // 4096 bytes without a line end is flushed as one line.
  fake.text.push_back(std::string(5000, 'x'));
  auto lines = cache.takeLines();
  ASSERT_EQ(lines.size(), 0u);  // 4096 bytes exactly: not more than the limit
  fake.text.push_back("yz");
  lines = cache.takeLines();
  ASSERT_EQ(lines.size(), 1u);
  // The held 4096 bytes plus yz make 4098, past the limit, so they flush without a newline.
  EXPECT_EQ(lines[0].size(), 4098u);
}

TEST_F(TrackInfoCacheTest, ReadsAtMost32TimesPerFrame) {
  TrackInfoCache cache;
  cache.setProvider(&kTable);
  fake.text.assign(40, "l\n");
  // One line per piece: 32 reads in the first call, the remaining 8 in the next.
  EXPECT_EQ(cache.takeLines().size(), 32u);
  EXPECT_EQ(cache.takeLines().size(), 8u);
}
