// The receiver's sound output on a paced JACK device and without any device, and its recorders.
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "tests/support/poll_until.h"
#include "audio/wav_writer.h"
#include "dsp/mode.h"
#include "dsp/receiver.h"
#include "source/sig_gen.h"
#include "tests/support/jack_server.h"

using selvane::audio::WavWriter;
using selvane::dsp::Receiver;
using selvane::dsp::ReceiverConfig;

namespace {

using selvane::testkit::pollUntil;

// A dummy JACK server gives the receiver a real, paced stereo device; if it cannot start the test
// fails with the server's own reason rather than skipping.
TEST(ReceiverAudio, PlaysStereoOnAJackDevice) {
  selvane::testkit::JackDummyServer server;
  ASSERT_TRUE(server.ready()) << server.failure();
  Receiver rx;  // opens the default output, two channels
  EXPECT_EQ(rx.outputChannels(), 2);
  EXPECT_EQ(rx.audioOutput().channels(), 2);
  EXPECT_TRUE(rx.audioOutput().openedOnce());
  // The device stream becomes active asynchronously after construction, so the check is retried
  // until it holds.
  EXPECT_TRUE(pollUntil([&] { return rx.audioOutput().isActive(); }));

  rx.signalGenerator().setNoiseDb(-60.0f);
  rx.signalGenerator().setTone(0, 1000.0, -10.0f);
  rx.setMode(selvane::dsp::Mode::kUsb);
  rx.start();
  // Waits for 48000 / 4 = 12000 frames so the chain has been writing for a while before the ring's
  // fill level is judged.
  ASSERT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > 48000 / 4; }));
  // The device drains what the chain writes: the ring never fills up.
  EXPECT_TRUE(pollUntil([&] { return rx.audioOutput().queued() < selvane::audio::AudioOutput::kRingSize / 2; }));

  // Reopening while the chain runs keeps the layout consistent.
  ASSERT_TRUE(rx.reopenAudio(-1));
  EXPECT_EQ(rx.outputChannels(), 2);
  // A snapshot after reopening; 4800 more frames prove the chain kept feeding the new stream.
  const uint64_t frames = rx.audioFramesProduced();
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > frames + 4800; }));
  rx.stop();
  EXPECT_FALSE(rx.hasError());
}

// JACK is pointed at nothing, and the test only makes sense where no sound card exists, so it
// skips when listDevices returns any.
TEST(ReceiverAudio, RunsOnWithoutAnyOutputDevice) {
  selvane::testkit::pointJackNowhere();
  if (!selvane::audio::AudioOutput().listDevices().empty()) GTEST_SKIP() << "this machine has sound cards";
  Receiver rx;  // openAudio: both opens fail quietly
  // With no device the receiver falls back to one output channel, and a failed reopen leaves that
  // unchanged.
  EXPECT_EQ(rx.outputChannels(), 1);
  EXPECT_FALSE(rx.audioOutput().openedOnce());
  EXPECT_FALSE(rx.reopenAudio(-1));
  EXPECT_EQ(rx.outputChannels(), 1);
  rx.start();
  // The chain keeps producing and counting frames even though no device consumes them.
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > 4800; }));
  EXPECT_TRUE(rx.isRunning());
  rx.stop();
  EXPECT_FALSE(rx.hasError());
}

class ReceiverRecorders : public ::testing::Test {
 protected:
  // A folder the recorders make themselves.
  void SetUp() override { dir_ = temp_.file("takes"); }
  selvane::testkit::ScopedTempDir temp_;
  std::filesystem::path dir_;
};

TEST_F(ReceiverRecorders, RecordRawIqAndTheMonoAudioThatIsPlayed) {
  ReceiverConfig config;
  // No device is opened; the test drives processBlock itself instead of calling start.
  config.openAudio = false;
  Receiver rx(config);
  rx.setMode(selvane::dsp::Mode::kUsb);
  selvane::source::SigGenSynth synth(2e6);
  synth.setTone(0, 1000.0, -10.0f);
  // One block of fftSize samples per processBlock call, so the IQ take should hold exactly 300 x
  // fftSize frames.
  std::vector<std::complex<float>> block(rx.fftSize());

  WavWriter iq, audio;
  std::string error;
  ASSERT_TRUE(iq.start(WavWriter::kIq, dir_.string(), rx.sampleRateHz(), error)) << error;
  ASSERT_TRUE(audio.start(WavWriter::kAudio, dir_.string(), 48000, error)) << error;
  rx.setIqRecorder(&iq);
  rx.setAudioRecorder(&audio);
  const uint64_t before = rx.audioFramesProduced();
  for (int b = 0; b < 200; ++b) {
    synth.generate(block.data(), block.size());
    rx.processBlock(block.data(), block.size());
  }
  // Muting stops the sound but the recorder keeps receiving frames, as silence.
  rx.setMuted(true);
  for (int b = 0; b < 100; ++b) {
    synth.generate(block.data(), block.size());
    rx.processBlock(block.data(), block.size());
  }
  rx.setIqRecorder(nullptr);
  rx.setAudioRecorder(nullptr);
  // This block is processed after both recorders are detached, so its samples must not reach
  // either file.
  rx.processBlock(block.data(), block.size());  // detached: nothing more reaches the files
  // 200 audible plus 100 muted blocks; the detached block is not counted.
  EXPECT_EQ(iq.framesWritten(), 300u * rx.fftSize());
  const uint64_t produced = rx.audioFramesProduced() - before;
  EXPECT_GT(audio.framesWritten(), 0u);
  // Fewer frames are recorded than produced because the last block's audio came after detaching.
  EXPECT_LT(audio.framesWritten(), produced);
  const std::string audioPath = audio.path();
  const uint64_t audioFrames = audio.framesWritten();
  ASSERT_TRUE(iq.close());
  ASSERT_TRUE(audio.close());

  std::ifstream f(audioPath, std::ios::binary);
  std::vector<char> bytes((std::istreambuf_iterator<char>(f)), std::istreambuf_iterator<char>());
  // A 44-byte header plus two bytes per mono 16-bit frame.
  ASSERT_EQ(bytes.size(), 44 + 2 * audioFrames);
  // The muted tail is recorded as silence, the audible part is not.
  const auto sample = [&](size_t i) {
    // Rebuilds a little-endian int16 from two bytes taken as unsigned.
    return static_cast<int16_t>(static_cast<unsigned char>(bytes[44 + 2 * i]) |
                                (static_cast<unsigned char>(bytes[45 + 2 * i]) << 8));
  };
  int loud = 0;
  // Frames between one third and one half of the take fall inside the first 200 audible blocks
  // (two thirds of the input), so many of them must exceed 1000 in magnitude.
  for (size_t i = audioFrames / 3; i < audioFrames / 2; ++i) loud += std::abs(sample(i)) > 1000;
  EXPECT_GT(loud, 100);
  // The last 2000 frames come from the muted blocks and must be exactly zero.
  for (size_t i = audioFrames - 2000; i < audioFrames; ++i) ASSERT_EQ(sample(i), 0) << i;
}

}  // namespace

namespace {

// Reopening the output while the chain feeds it (also run under ThreadSanitizer).
TEST(ReceiverAudioThreads, ReopenWhileRunning) {
  selvane::testkit::JackDummyServer server;
  ASSERT_TRUE(server.ready()) << server.failure();
  Receiver rx;
  ASSERT_EQ(rx.outputChannels(), 2);
  rx.start();
  // Eight reopens while running: the default device (-1) at i = 0, 3 and 6, the first listed
  // device otherwise, with the volume toggled each time.
  for (int i = 0; i < 8; ++i) {
    rx.audioOutput().setVolume(i % 2 ? 0.5f : 1.0f);
    EXPECT_TRUE(rx.reopenAudio(i % 3 == 0 ? -1 : rx.audioOutput().listDevices().front().index));
    // After each reopen the receiver's channel count must match the device it now has.
    EXPECT_EQ(rx.outputChannels(), rx.audioOutput().channels());
    // A short pause lets the stream run between reopens.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  const uint64_t frames = rx.audioFramesProduced();
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > frames + 4800; }));
  rx.stop();
  EXPECT_FALSE(rx.hasError());
}

}  // namespace
