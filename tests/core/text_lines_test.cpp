/*
 * Tests small text helpers. These split a byte stream into lines with a carried remainder, read
 * fixed-width char fields, build decoder status messages and rate target freshness by age and
 * kind.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/decoder_status.h"
#include "core/target_freshness.h"
#include "core/text_lines.h"

using namespace selvane::core;

namespace {

// `partial` carries any unterminated rest from one call to the next, as a stream reader would keep
// it.
std::vector<std::string> feed(std::string& partial, const std::string& bytes) {
  std::vector<std::string> lines;
  splitTextLines(partial, bytes.data(), bytes.size(),
                 [&](std::string&& l) { lines.push_back(std::move(l)); });
  return lines;
}

}  // namespace

// Only '\n' ends a line: "\r" stays in "c\r" and empty lines are not emitted. The rest "d" is
// joined with the next chunk's "e".
TEST(TextLines, SplitsOnlyAtLineFeeds) {
  std::string partial;
  EXPECT_EQ(feed(partial, "a\n\nb"), std::vector<std::string>{"a"});
  EXPECT_EQ(partial, "b");
  EXPECT_EQ(feed(partial, "\n"), std::vector<std::string>{"b"});
  EXPECT_EQ(feed(partial, "c\r\nd"), std::vector<std::string>{"c\r"});
  EXPECT_EQ(feed(partial, "e\nf\n"), (std::vector<std::string>{"de", "f"}));
  EXPECT_EQ(partial, "");
}

// A rest of 4096 bytes is still held. One more byte makes 4097, which is flushed as a line with no
// '\n'. 5000 bytes in one chunk are flushed at once.
TEST(TextLines, OverLongRestIsFlushed) {
  std::string partial;
  EXPECT_TRUE(feed(partial, std::string(4096, 'x')).empty());
  auto lines = feed(partial, "y");
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 4097u);
  EXPECT_EQ(partial, "");
  lines = feed(partial, std::string(5000, 'z'));
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].size(), 5000u);
}

// A field without a NUL is read to its full length.
TEST(TextLines, FixedFieldsStopAtNulOrTheirEnd) {
  const char full[4] = {'a', 'b', 'c', 'd'};
  EXPECT_EQ(fixedText(full, 4), "abcd");
  const char shorter[4] = {'a', 0, 'c', 'd'};
  EXPECT_EQ(fixedText(shorter, 4), "a");
}

TEST(DecoderStatusText, Messages) {
  EXPECT_EQ(rateMismatchText("Name", 44100, 48000, "audio"),
            "\"Name\" needs 44100 Hz audio and the receiver is producing 48000 Hz, so it is not being fed.");
  EXPECT_EQ(rateMismatchText("P", 2400000, 2000000, "raw I/Q"),
            "\"P\" needs 2400000 Hz raw I/Q and the receiver is producing 2000000 Hz, so it is not being fed.");
  // A 400-character name still gives a 319-character message, so the text is capped.
  EXPECT_EQ(rateMismatchText(std::string(400, 'n'), 1, 2, "audio").size(), 319u);
  // A name with format directives is printed as it stands.
  EXPECT_EQ(rateMismatchText("%s%n", 1, 2, "audio").substr(0, 6), "\"%s%n\"");
  EXPECT_EQ(decodingText("D", DecoderStatus::audio, false), "\"D\" is decoding the tuned audio.");
  EXPECT_EQ(decodingText("D", DecoderStatus::iq, false),
            "\"D\" is decoding the raw receiver band (it ignores the VFO).");
  EXPECT_EQ(decodingText("D", DecoderStatus::iq, true),
            "\"D\" is building an image from the raw receiver band (it ignores the VFO).");
  EXPECT_EQ(decodingText("D", DecoderStatus::audio, true),
            "\"D\" is building an image from the tuned audio.");
  EXPECT_EQ(createFailedText("D"), "\"D\" failed to start (its create() returned nothing).");
  EXPECT_EQ(noDecoderText("D"), "\"D\" provides no decoder this build can drive.");
}

// Kind 1 is full until 30000 ms, fades to 0.3 by 59999 and is hidden at 60000; the midpoint 45000
// gives 0.65. Kinds 2 and 4 last longer. Kinds 3 and 7 are hidden at 3600000. Kind 0 at age 0 is
// shown.
TEST(TargetFreshness, BoundariesByKind) {
  struct Case {
    uint64_t age;
    int kind;
    bool visible;
    float alpha;
  } cases[] = {
      {29999, 1, true, 1.0f},     {30000, 1, true, 1.0f},       {45000, 1, true, 0.65f},
      {59999, 1, true, 0.30002f}, {60000, 1, false, 0.0f},      {299999, 2, true, 1.0f},
      {600000, 2, false, 0.0f},   {119999, 4, true, 1.0f},      {599999, 4, true, 0.3f},
      {1799999, 3, true, 1.0f},   {2700000, 7, true, 0.65f},    {3600000, 7, false, 0.0f},
      {0, 0, true, 1.0f},         {3600000, 3, false, 0.0f},
  };
  for (const Case& c : cases) {
    const Freshness f = isTargetFresh(c.age, c.kind);
    EXPECT_EQ(f.visible, c.visible) << c.age << " kind " << c.kind;
    EXPECT_NEAR(f.alpha, c.alpha, 1e-4) << c.age << " kind " << c.kind;
  }
  // 0.7 is the single-precision constant.
  EXPECT_EQ(isTargetFresh(45000, 1).alpha, static_cast<float>(1.0 - 0.5 * double(0.7f)));
}
