// The runner attached to the running engine on the built-in generator: decoders get the I/Q at
// the receiver's rate and the audio at 48 kHz of wall-clock time.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "core/plugin_runner.h"
#include "dsp/receiver.h"
#include "tests/support/fake_decoders.h"

using namespace selvane;
using Clock = std::chrono::steady_clock;

// Counts over wall-clock time: CTest runs it alone.
TEST(PluginRunnerEngineRealTime, FeedsAtTheChainsRates) {
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
  GTEST_SKIP() << "a sanitizer build cannot run the chain in real time";
#endif
  testkit::resetFakeDecoders();
  testkit::FakeDecoderKit kit;
  core::PluginTables p = testkit::fakePlugin("Count");
  p.decoder = &kit.audio;
  p.iqDecoder = &kit.iq;

  dsp::ReceiverConfig config;
  config.openAudio = false;
  dsp::Receiver rx(config);
  core::PluginRunner runner;
  runner.start({p}, dsp::Receiver::kAudioRateHz, rx.sampleRateHz(), 100e6);
  rx.setPluginRunner(&runner);
  rx.start();

  // Let the chain settle, then count over a few seconds of wall-clock time.
  auto waitUntil = [](auto cond) {
    const auto deadline = Clock::now() + std::chrono::seconds(20);
    while (!cond() && Clock::now() < deadline) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  };
  waitUntil([&] { return runner.audioFed() > 48000 / 2; });
  const auto t0 = Clock::now();
  const uint64_t iq0 = runner.iqFed(), audio0 = runner.audioFed();
  std::this_thread::sleep_for(std::chrono::seconds(3));
  const uint64_t iq1 = runner.iqFed(), audio1 = runner.audioFed();
  const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
  rx.setPluginRunner(nullptr);
  rx.stop();

  // Both feeds come from the same processed blocks, so their ratio holds however the machine
  // is loaded. Against the wall clock a starved chain loses time and then works off a backlog,
  // so the rates are only held to the right order (a feed at the decimated or the audio rate
  // would be far off).
  const double iqFed = static_cast<double>(iq1 - iq0), audioFed = static_cast<double>(audio1 - audio0);
  ASSERT_GT(iqFed, 0.0);
  EXPECT_NEAR(audioFed / iqFed, 48000.0 / 2e6, 48000.0 / 2e6 * 0.05);
  EXPECT_GT(iqFed / seconds, 2e6 * 0.5);
  EXPECT_LT(iqFed / seconds, 2e6 * 1.5);
  EXPECT_GT(audioFed / seconds, 48000.0 * 0.5);
  EXPECT_LT(audioFed / seconds, 48000.0 * 1.5);
  auto made = testkit::fakeDecoders();
  ASSERT_EQ(made.size(), 2u);
  EXPECT_EQ(made[0]->samples, runner.audioFed());
  EXPECT_EQ(made[1]->samples, runner.iqFed());
  runner.clear();
  testkit::resetFakeDecoders();
}
