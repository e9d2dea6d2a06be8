/*
 * Checks AudioOutput at three levels: its sample ring with no device, the device-choice helpers as
 * pure functions over a list, and a full open, play and reopen cycle against a dummy JACK server.
 * Writes queue samples into a fixed ring, render pulls them out scaled by the volume, and each
 * render that finds too few samples fills the rest with silence and counts one underrun. The
 * device tests then check that open validates its request before touching a running stream and
 * that a playing stream drains the ring.
 */
#include "tests/support/poll_until.h"
#include "audio/audio_output.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

#include "tests/support/jack_server.h"
#include "tests/support/retry_until.h"

using selvane::audio::AudioDeviceInfo;
using selvane::audio::AudioOutput;
using selvane::audio::chooseOutputDevice;
using selvane::audio::findAudioDeviceIndex;

namespace {

using selvane::testkit::pollUntil;

TEST(AudioOutputRing, VolumeClamps) {
  selvane::testkit::pointJackNowhere();
  AudioOutput out;
  // Volume is clamped into 0..1: 1.5 becomes 1, -1 becomes 0, NaN becomes 0 and +infinity becomes
  // 1.
  const std::vector<std::pair<float, float>> table = {{1.5f, 1.0f},
                                                      {-1.0f, 0.0f},
                                                      {0.25f, 0.25f},
                                                      {std::numeric_limits<float>::quiet_NaN(), 0.0f},
                                                      {std::numeric_limits<float>::infinity(), 1.0f}};
  for (const auto& [in, want] : table) {
    out.setVolume(in);
    EXPECT_EQ(out.volume(), want) << in;
  }
}

TEST(AudioOutputRing, WritesDropWhatDoesNotFit) {
  selvane::testkit::pointJackNowhere();
  AudioOutput out;
  // A write of 20000 stereo frames gets 16384 accepted and leaves the ring at kRingSize; the rest
  // is dropped, not waited for, so later writes of either kind return 0.
  std::vector<float> samples(2 * 20000, 0.1f);
  EXPECT_EQ(out.writeStereo(samples.data(), 20000), 16384u);
  EXPECT_EQ(out.queued(), AudioOutput::kRingSize);
  EXPECT_EQ(out.writeMono(samples.data(), 10), 0u);
  EXPECT_EQ(out.writeStereo(samples.data(), 10), 0u);
}

TEST(AudioOutputRing, RenderAppliesVolumeAndCountsShortBuffers) {
  selvane::testkit::pointJackNowhere();
  AudioOutput out;
  // The buffer starts at 7 so that the test can see render overwrite every slot with silence.
  std::vector<float> buf(64, 7.0f);
  out.render(buf.data(), 64);  // empty ring: silence, one underrun
  for (float v : buf) EXPECT_EQ(v, 0.0f);
  EXPECT_EQ(out.underruns(), 1u);

  std::vector<float> ramp(100);
  for (size_t i = 0; i < ramp.size(); ++i) ramp[i] = static_cast<float>(i);
  // The ramp holds 0..99; volume is set after the write and still applies, so it is applied at
  // render time, giving buf[i] = 0.5 * i.
  out.writeMono(ramp.data(), ramp.size());
  out.setVolume(0.5f);
  out.render(buf.data(), 64);  // enough samples: no underrun
  EXPECT_EQ(out.underruns(), 1u);
  for (size_t i = 0; i < 64; ++i) EXPECT_EQ(buf[i], 0.5f * i);
  // The second render gets samples 64..99, so slot 35 holds 0.5 * 99, slots 36..63 are zero, and
  // the short buffer adds the second underrun.
  out.render(buf.data(), 64);  // 36 left: the rest is silence, one more underrun
  EXPECT_EQ(out.underruns(), 2u);
  EXPECT_EQ(buf[35], 0.5f * 99);
  EXPECT_EQ(buf[36], 0.0f);
  EXPECT_EQ(buf[63], 0.0f);
}

TEST(AudioOutputNoDevice, OpenFailsCleanlyAndTheObjectStaysUsable) {
  selvane::testkit::pointJackNowhere();
  AudioOutput out;
  // The failure checks below need a machine without devices, so the test is skipped wherever one
  // is listed.
  if (!out.listDevices().empty()) GTEST_SKIP() << "this machine has sound cards";
  // Opens of the default (-1) and of position 0 both fail, yet the object still reports one
  // channel and keeps queuing writes.
  EXPECT_FALSE(out.open(-1, 48000, 2));
  EXPECT_FALSE(out.open(-1, 48000, 1));
  EXPECT_FALSE(out.open(0, 48000, 1));
  EXPECT_FALSE(out.openedOnce());
  EXPECT_FALSE(out.isActive());
  EXPECT_EQ(out.channels(), 1);
  std::vector<float> s(10, 0.2f);
  EXPECT_EQ(out.writeMono(s.data(), s.size()), 10u);
  out.close();  // harmless without a stream
}

TEST(AudioDeviceChoice, ChooseOutputDevice) {
  // Entries are {index, name, isDefault}. The first argument and the result are positions in the
  // list: 1 and 3 are kept, while -1 and the out-of-range 4 fall back to the last entry marked
  // default, position 2. A list with no default gives 0, and an empty list gives -1.
  const std::vector<AudioDeviceInfo> list = {{3, "a", false}, {5, "b", true}, {7, "c", true}, {9, "d", false}};
  EXPECT_EQ(chooseOutputDevice(0, {}), -1);
  EXPECT_EQ(chooseOutputDevice(1, list), 1);
  EXPECT_EQ(chooseOutputDevice(3, list), 3);
  EXPECT_EQ(chooseOutputDevice(-1, list), 2);  // last entry marked default
  EXPECT_EQ(chooseOutputDevice(4, list), 2);
  EXPECT_EQ(chooseOutputDevice(-1, {{3, "a", false}, {4, "b", false}}), 0);
}

TEST(AudioDeviceChoice, FindAudioDeviceIndex) {
  // The result is a device index. A request whose index and name agree is kept (8). Otherwise the
  // first entry with that name wins, so 5 becomes 7 and not 8. -1, the default, stays -1, and a
  // missing name or an empty list gives -1.
  const std::vector<AudioDeviceInfo> list = {{2, "Speakers", true}, {7, "Headset", false}, {8, "Headset", false}};
  EXPECT_EQ(findAudioDeviceIndex(5, "Headset", list), 7);  // moved: found by name
  EXPECT_EQ(findAudioDeviceIndex(8, "Headset", list), 8);  // index and name match
  EXPECT_EQ(findAudioDeviceIndex(2, "Speakers", list), 2);
  EXPECT_EQ(findAudioDeviceIndex(-1, "Speakers", list), -1);
  EXPECT_EQ(findAudioDeviceIndex(2, "Gone", list), -1);
  EXPECT_EQ(findAudioDeviceIndex(2, "Speakers", {}), -1);
}

// Each test gets its own dummy server, started with the fixture and stopped when it ends.
class AudioOutputJack : public ::testing::Test {
 protected:
  selvane::testkit::JackDummyServer server_;
};

TEST_F(AudioOutputJack, OpensTheDefaultDeviceAndPlays) {
  ASSERT_TRUE(server_.ready()) << server_.failure();
  // AudioOutput is built again and again until an instance lists at least one device, so a server
  // that is still starting does not fail the test.
  const std::unique_ptr<AudioOutput> made = selvane::testkit::makeUntil(
      [] { return std::make_unique<AudioOutput>(); }, [](const auto& o) { return !o->listDevices().empty(); });
  ASSERT_TRUE(made->paInitialized());
  const std::vector<AudioDeviceInfo> devices = made->listDevices();
  ASSERT_FALSE(devices.empty());
  AudioOutput& out = *made;
  // The entry chosen for -1 must be the default, and its name is what open(-1) must report.
  const int pos = chooseOutputDevice(-1, devices);
  ASSERT_GE(pos, 0);
  EXPECT_TRUE(devices[pos].isDefault);

  ASSERT_TRUE(out.open(-1, 48000, 2));
  EXPECT_TRUE(out.openedOnce());
  // deviceIndex keeps the requested -1, not the index of the device that was actually opened.
  EXPECT_EQ(out.deviceIndex(), -1);
  EXPECT_EQ(out.deviceName(), devices[pos].name);
  EXPECT_EQ(out.channels(), 2);
  // The stream may become active only after open returns, so the test polls for up to 20 seconds.
  EXPECT_TRUE(pollUntil([&] { return out.isActive(); }, std::chrono::seconds(20)));

  // The paced device drains queued audio, then counts underruns once the ring runs dry.
  std::vector<float> tone(2 * 2400, 0.1f);
  // 2400 frames, 50 ms at 48 kHz, fit in the ring, so every frame is accepted.
  EXPECT_EQ(out.writeStereo(tone.data(), 2400), 2400u);
  EXPECT_TRUE(pollUntil([&] { return out.queued() == 0; }, std::chrono::seconds(20)));
  const uint64_t before = out.underruns();
  // More than two further underruns show that the callback keeps running on an empty ring and
  // fills it with silence.
  EXPECT_TRUE(pollUntil([&] { return out.underruns() > before + 2; }, std::chrono::seconds(20)));

  // Invalid requests are refused before the playing stream is touched.
  EXPECT_FALSE(out.open(-1, 48000, 3));
  EXPECT_FALSE(out.open(-1, 0, 2));
  EXPECT_TRUE(out.isActive());
  // A valid request for a missing device closes the stream first.
  EXPECT_FALSE(out.open(1000, 48000, 2));
  EXPECT_FALSE(out.isActive());
  EXPECT_TRUE(out.openedOnce());

  // Reopening by an explicit index in mono must update both the channel count and deviceIndex.
  ASSERT_TRUE(out.open(devices[pos].index, 48000, 1));
  EXPECT_EQ(out.channels(), 1);
  EXPECT_EQ(out.deviceIndex(), devices[pos].index);
  out.close();
  EXPECT_FALSE(out.isActive());
  EXPECT_EQ(out.deviceIndex(), devices[pos].index);  // kept for the watchdog
}

}  // namespace
