/*
 * Drives PluginRunner with fake decoder tables. start turns each loaded, non-stopped plugin into
 * one status per decoder capability, and creates instances only where the rates fit. feedAudio and
 * feedIq pass samples to the matching instances and count them, decoder text is gathered into
 * lines for takeLines, retuneAll reaches raw-I/Q decoders, and pullImages copies checked frames.
 * The fixture resets the fake registry so fakeDecoders() lists only this test's instances, in the
 * order they were created.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <complex>
#include <limits>
#include <vector>

#include "core/plugin_runner.h"
#include "tests/support/fake_decoders.h"

using namespace selvane::core;
using selvane::testkit::FakeDecoder;
using selvane::testkit::fakeDecoders;
using selvane::testkit::fakePlugin;

namespace {

class PluginRunnerTest : public ::testing::Test {
 protected:
  void SetUp() override { selvane::testkit::resetFakeDecoders(); }
  void TearDown() override {
    runner.clear();  // the instances go before the fakes behind them
    selvane::testkit::resetFakeDecoders();
  }

  // The first interleaved float of the I/Q block is 0.25, which FeedsEachInputToItsDecoders
  // checks.
  std::vector<float> audio = std::vector<float>(480, 0.5f);
  std::vector<std::complex<float>> iq = std::vector<std::complex<float>>(1024, {0.25f, -0.25f});
  selvane::testkit::FakeDecoderKit kit;
  PluginRunner runner;
};

}  // namespace

// Statuses come per plugin in the order audio decoder, I/Q decoder, image decoder. The stopped
// plugin (named by file) and the rejected one (loaded false) get none. A rate that differs from
// the producing one leaves the capability unfed and records the rate needed, and a failed create
// is reported without an instance.
TEST_F(PluginRunnerTest, StartMakesOneStatusPerCapability) {
  DecoderTable audio44 = kit.audio;
  audio44.rateHz = 44100;
  DecoderTable audio48 = kit.audio;
  audio48.rateHz = 48000;
  IqDecoderTable iqOther = kit.iq;
  iqOther.requiredRateHz = 2.4e6;

  auto a = fakePlugin("Name");
  a.decoder = &audio44;
  a.iqDecoder = &kit.iq;
  auto b = fakePlugin("B");
  b.decoder = &kit.audioFailing;
  b.imageDecoder = &kit.imageIq;
  auto c = fakePlugin("Tracks");  // no decoder table at all
  auto stopped = fakePlugin("Stopped");
  stopped.decoder = &kit.audio;
  auto rejected = fakePlugin("Rejected");
  rejected.loaded = false;
  auto d = fakePlugin("D");
  d.decoder = &audio48;
  d.iqDecoder = &iqOther;
  d.imageDecoder = &kit.imageAudio;

  runner.setStoppedPlugins({"Stopped.so"});
  runner.start({a, b, c, stopped, rejected, d}, 48000, 2e6, 100e6);

  struct Want {
    const char* id;
    int state, input, image;
    double needed;
    std::string message;
  } want[] = {
      {"Name.so", 1, 0, 0, 44100,
       "\"Name\" needs 44100 Hz audio and the receiver is producing 48000 Hz, so it is not being fed."},
      {"Name.so", 0, 1, 0, 0, "\"Name\" is decoding the raw receiver band (it ignores the VFO)."},
      {"B.so", 2, 0, 0, 0, "\"B\" failed to start (its create() returned nothing)."},
      {"B.so", 0, 1, 1, 0, "\"B\" is building an image from the raw receiver band (it ignores the VFO)."},
      {"Tracks.so", 3, 2, 0, 0, "\"Tracks\" provides no decoder this build can drive."},
      {"D.so", 0, 0, 0, 0, "\"D\" is decoding the tuned audio."},
      {"D.so", 1, 1, 0, 2.4e6,
       "\"D\" needs 2400000 Hz raw I/Q and the receiver is producing 2000000 Hz, so it is not being fed."},
      {"D.so", 0, 0, 1, 0, "\"D\" is building an image from the tuned audio."},
  };
  const auto statuses = runner.statusSnapshot();
  ASSERT_EQ(statuses.size(), std::size(want));
  for (size_t i = 0; i < statuses.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(statuses[i].pluginId, want[i].id);
    EXPECT_EQ(statuses[i].state, want[i].state);
    EXPECT_EQ(statuses[i].input, want[i].input);
    EXPECT_EQ(statuses[i].image, want[i].image);
    EXPECT_EQ(statuses[i].neededRateHz, want[i].needed);
    EXPECT_EQ(statuses[i].message, want[i].message);
  }
  // Four capabilities are running: Name's I/Q decoder, B's image decoder, and D's audio and image
  // decoders. isDecoding takes the file-name id and is true when any of that plugin's capabilities
  // runs.
  EXPECT_EQ(runner.activeCount(), 4u);
  EXPECT_TRUE(runner.isDecoding("Name.so"));
  EXPECT_FALSE(runner.isDecoding("Tracks.so"));
  EXPECT_FALSE(runner.isDecoding(""));

  // Create arguments: the rate asked for or the producing rate; centre 0 for audio input.
  auto made = fakeDecoders();
  // Only successful creates register a fake, so B's failing audio decoder is absent and index 1 is
  // B's image decoder. Index 3 is D's image decoder, which takes the tuned audio and so gets
  // centre 0.
  ASSERT_EQ(made.size(), 4u);
  EXPECT_EQ(made[0]->createdRate, 2e6);  // Name's IQ decoder
  EXPECT_EQ(made[0]->createdCentre, 100e6);
  EXPECT_EQ(made[1]->createdRate, 2e6);  // B's IQ image decoder
  EXPECT_EQ(made[2]->createdRate, 48000);
  EXPECT_EQ(made[3]->createdCentre, 0.0);

  // Restart destroys every instance exactly once; clear too.
  runner.start({a}, 48000, 2e6, 100e6);
  for (size_t i = 0; i < 4; ++i) EXPECT_EQ(made[i]->destroyed, 1);
  runner.clear();
  // Index 4 is the single instance the restart made, for Name's I/Q decoder.
  EXPECT_EQ(fakeDecoders()[4]->destroyed, 1);
  EXPECT_EQ(runner.activeCount(), 0u);
  EXPECT_TRUE(runner.statusSnapshot().empty());
}

// Audio goes to A; I/Q goes to both of Q's I/Q consumers, each counting 1024 complex samples. The
// counters count samples rather than deliveries.
TEST_F(PluginRunnerTest, FeedsEachInputToItsDecoders) {
  auto a = fakePlugin("A");
  a.decoder = &kit.audio;
  auto q = fakePlugin("Q");
  q.iqDecoder = &kit.iq;
  q.imageDecoder = &kit.imageIq;
  runner.start({a, q}, 48000, 2e6, 1e6);
  auto made = fakeDecoders();

  runner.feedAudio(audio.data(), audio.size());
  runner.feedIq(iq.data(), iq.size());
  // A null pointer or a zero count is ignored, so neither the decoders nor the counters change.
  runner.feedIq(nullptr, 5);
  runner.feedAudio(audio.data(), 0);
  EXPECT_EQ(made[0]->samples, 480u);
  EXPECT_EQ(made[1]->samples, 1024u);  // complex samples, handed as interleaved floats
  EXPECT_EQ(made[1]->firstSample, 0.25f);
  EXPECT_EQ(made[2]->samples, 1024u);
  EXPECT_EQ(runner.audioFed(), 480u);
  EXPECT_EQ(runner.iqFed(), 1024u);

  // Without audio consumers nothing is counted.
  runner.start({q}, 48000, 2e6, 1e6);
  runner.feedAudio(audio.data(), audio.size());
  EXPECT_EQ(runner.audioFed(), 0u);
}

// The runner holds a partial line across feeds and splits only on "\n", so "\r" stays in the text.
// Empty lines are dropped. "b" is only emitted once its newline arrives in the next block.
TEST_F(PluginRunnerTest, TextBecomesLines) {
  auto a = fakePlugin("A");
  a.decoder = &kit.audio;
  runner.start({a}, 48000, 2e6, 1e6);
  FakeDecoder& d = *fakeDecoders()[0];
  d.readChunk = 3;  // lines split across calls
  d.addText("a\n\nb");
  runner.feedAudio(audio.data(), audio.size());
  auto lines = runner.takeLines();
  ASSERT_EQ(lines.size(), 1u);
  // A line pairs the plugin's name ("A", not the file id) with the text.
  EXPECT_EQ(lines[0], (PluginRunner::Line{"A", "a"}));
  d.addText("\nc\r\n");
  runner.feedAudio(audio.data(), audio.size());
  lines = runner.takeLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0].second, "b");
  EXPECT_EQ(lines[1].second, "c\r");
  EXPECT_TRUE(runner.takeLines().empty());

  d.readChunk = 8192;
  // This 5000-byte run without a newline comes out whole in the same block.
  d.addText(std::string(5000, 'x'));
  runner.feedAudio(audio.data(), audio.size());
  lines = runner.takeLines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].second.size(), 5000u);

  std::string many;
  for (int i = 0; i < 2500; ++i) many += std::to_string(i) + "\n";
  d.addText(many);
  runner.feedAudio(audio.data(), audio.size());
  lines = runner.takeLines();
  // From 2500 new lines, only the newest 2000 are kept, so lines "0" to "499" are dropped.
  ASSERT_EQ(lines.size(), 2000u);
  EXPECT_EQ(lines.front().second, "500");
  EXPECT_EQ(lines.back().second, "2499");
}

TEST_F(PluginRunnerTest, TextPerBlockIsBounded) {
  auto a = fakePlugin("A");
  a.decoder = &kit.audio;
  runner.start({a}, 48000, 2e6, 1e6);
  FakeDecoder& d = *fakeDecoders()[0];
  // A plugin that over-reports contributes the buffer's capacity; one that never stops gets
  // 32 reads per block, and the DSP thread moves on.
  d.endlessText = 8192;
  // The fake reports 100 bytes more than the buffer holds. Only the buffer's capacity of 8192
  // bytes per read is taken.
  d.claimExtra = 100;
  runner.feedAudio(audio.data(), audio.size());
  auto lines = runner.takeLines();
  size_t bytes = 0;
  for (auto& l : lines) bytes += l.second.size();
  EXPECT_EQ(lines.size(), 32u);  // each over-long read is flushed as one line
  EXPECT_EQ(bytes, 32u * 8192);
}

// retuneAll reaches only decoders with raw-I/Q input, and only when the centre changes. 1e6 equals
// the start centre, so nothing happens. 2e6 and then two NaNs make three calls, because NaN never
// compares equal to the last centre.
TEST_F(PluginRunnerTest, RetuneOnlyOnChange) {
  auto q = fakePlugin("Q");
  q.iqDecoder = &kit.iq;
  q.imageDecoder = &kit.imageAudio;  // audio input: never retuned
  runner.start({q}, 48000, 2e6, 1e6);
  auto made = fakeDecoders();
  runner.retuneAll(1e6);
  EXPECT_TRUE(made[0]->retunes.empty());
  runner.retuneAll(2e6);
  runner.retuneAll(std::numeric_limits<double>::quiet_NaN());
  runner.retuneAll(std::numeric_limits<double>::quiet_NaN());
  ASSERT_EQ(made[0]->retunes.size(), 3u);
  EXPECT_EQ(made[0]->retunes[0], 2e6);
  EXPECT_TRUE(made[1]->retunes.empty());
}

// Each image capability has a record from the start, with revision 0. A valid frame is copied row
// by row without the stride padding: with a stride of 2048 and 640 RGB pixels (1920 bytes) per
// row, byte 2048 lands at 1920. Each accepted frame raises the revision, even if it is the same
// frame again.
TEST_F(PluginRunnerTest, PullImagesCopiesValidFramesAndKeepsRecordsWhileTheSetStays) {
  auto p = fakePlugin("Pic");
  p.imageDecoder = &kit.imageIq;
  runner.start({p}, 48000, 2e6, 1e6);
  FakeDecoder& d = *fakeDecoders()[0];

  std::vector<DecodedImage> images;
  runner.pullImages(images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].source, "Pic");
  EXPECT_EQ(images[0].revision, 0u);

  d.framePixels.assign(2048 * 480, 0);
  d.framePixels[2048] = 9;  // second row, first byte
  d.frame = ImageFrame{sizeof(ImageFrame), 640, 480, SELVANE_PIXELS_RGB8, 2048, 1, 77, nullptr};
  d.imageResult = 1;
  runner.pullImages(images);
  EXPECT_EQ(images[0].pixels.size(), 921600u);
  EXPECT_EQ(images[0].pixels[1920], 9);
  EXPECT_EQ(images[0].revision, 1u);
  EXPECT_TRUE(images[0].complete);
  EXPECT_EQ(images[0].sequence, 77u);
  runner.pullImages(images);
  EXPECT_EQ(images[0].revision, 2u);

  struct Bad {
    uint32_t w, h, format, stride;
    bool pixels;
  } bad[] = {{16384, 4097, 1, 16384, true}, {0, 4, 1, 4, true},   {4, 4, 3, 12, true},
             {4, 4, 2, 11, true},           {4, 4, 1, 4, false},  {16385, 1, 1, 16385, true}};
  // The buffer is big enough for every size tried, so no rejection comes from a short buffer.
  d.framePixels.assign(size_t{16385} * 4097, 0);
  for (const Bad& b : bad) {
    d.frame = ImageFrame{sizeof(ImageFrame), b.w, b.h, b.format, b.stride, 0, 1, nullptr};
    std::vector<uint8_t> keep;
    // Swapping empties the fake's buffer for this case, giving a frame with no pixels, and the
    // swap back restores it.
    if (!b.pixels) keep.swap(d.framePixels);
    runner.pullImages(images);
    if (!b.pixels) keep.swap(d.framePixels);
    EXPECT_EQ(images[0].revision, 2u) << b.w << "x" << b.h;
  }
  d.frame = ImageFrame{sizeof(ImageFrame), 16384, 4096, 1, 16384, 0, 1, nullptr};
  runner.pullImages(images);
  EXPECT_EQ(images[0].revision, 3u);
  // Nine releases match the nine pulls that got a frame (two valid, six refused, one valid), so
  // refused frames are released too.
  EXPECT_EQ(d.releases, 3 + 6 + 1 - 1);  // every positive getImage is released

  // Same set after a restart: pictures kept. Another set: dropped.
  runner.start({p}, 48000, 2e6, 1e6);
  runner.pullImages(images);
  EXPECT_EQ(images[0].revision, 3u);
  auto other = fakePlugin("Other");
  other.imageDecoder = &kit.imageIq;
  runner.start({other}, 48000, 2e6, 1e6);
  runner.pullImages(images);
  ASSERT_EQ(images.size(), 1u);
  EXPECT_EQ(images[0].source, "Other");
  EXPECT_EQ(images[0].revision, 0u);
  EXPECT_TRUE(images[0].pixels.empty());
}
