/*
 * Checks the receiver from its defaults through rate checks, spectrum hand-off, thread error
 * handling and end-to-end demodulation. Most tests build a headless receiver. They either push
 * generator blocks in on the calling thread with drive, or start the engine threads and wait on a
 * condition with pollUntil. Audio is read back from the recent-audio window and measured with a
 * Goertzel filter, so expected frequencies and levels follow from the signal put in. Every test
 * that starts the receiver stops it again before the receiver goes out of scope.
 */
#include "tests/support/poll_until.h"
#include "dsp/receiver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <numbers>
#include <thread>
#include <vector>

#include "dsp/mode.h"
#include "dsp/plugin_feed.h"
#include "source/sig_gen.h"
#include "tests/support/fake_sources.h"

using selvane::dsp::Receiver;
using selvane::dsp::ReceiverConfig;
using selvane::dsp::SpectrumFrame;

namespace {

// Every test here uses this config so that no audio device is opened; all other fields keep their
// defaults, whose effects HeadlessDefaults checks.
ReceiverConfig headless() {
  ReceiverConfig c;
  c.openAudio = false;
  return c;
}

using selvane::testkit::pollUntil;

// Power of `x` at `hz` (48 kHz samples), Goertzel.
double toneAt(const std::vector<float>& x, double hz) {
  // The angle per sample uses the fixed 48 kHz audio rate, so this helper only measures receiver
  // audio output, never IQ.
  const double w = 2.0 * std::numbers::pi * hz / 48000.0;
  const double coeff = 2.0 * std::cos(w);
  double s1 = 0.0, s2 = 0.0;
  for (float v : x) {
    const double s0 = v + coeff * s1 - s2;
    s2 = s1;
    s1 = s0;
  }
  // Squared magnitude of the Goertzel bin, divided by N squared so the value does not grow with
  // block length; a tone of amplitude A at hz reads about A*A/4.
  return (s1 * s1 + s2 * s2 - coeff * s1 * s2) / (x.size() * x.size());
}

// Strongest audio frequency between 100 and 5000 Hz, in 10 Hz steps.
double dominantHz(const std::vector<float>& x) {
  // Starting at zero with a strict comparison means all-zero audio returns 0 Hz rather than 100
  // Hz, and on a tie the lower frequency wins.
  double best = 0.0, bestHz = 0.0;
  // 491 probe frequencies; the 10 Hz grid fits inside the 15 Hz tolerance the demodulation tests
  // allow.
  for (double hz = 100.0; hz <= 5000.0; hz += 10.0) {
    const double p = toneAt(x, hz);
    if (p > best) {
      best = p;
      bestHz = hz;
    }
  }
  return bestHz;
}

// Pushes `seconds` of generator output through the chain synchronously.
void drive(Receiver& rx, selvane::source::SigGenSynth& synth, double seconds) {
  const size_t n = rx.fftSize();
  std::vector<std::complex<float>> block(n);
  // The block count assumes the 2 MS/s generator rate and truncates: with n = 1024, 0.4 s gives
  // 800000 / 1024 = 781 whole blocks, slightly under the requested time.
  const auto blocks = static_cast<size_t>(seconds * 2e6 / n);
  for (size_t b = 0; b < blocks; ++b) {
    synth.generate(block.data(), n);
    rx.processBlock(block.data(), n);
  }
}

std::vector<float> recentAudio(Receiver& rx) {
  // Asks for at most 4096 frames and trims to the count copyRecentAudio reports, so a receiver
  // with little history yields a shorter vector; tests that measure audio assert the full 4096
  // first.
  std::vector<float> out(4096);
  out.resize(rx.copyRecentAudio(out.data(), out.size()));
  return out;
}

TEST(Receiver, HeadlessDefaults) {
  Receiver rx(headless());
  EXPECT_EQ(rx.ringCapacity(), 131072u);
  // Decimation 10 is 2 MS/s divided by the 200 kHz channel rate.
  EXPECT_EQ(rx.decimation(), 10u);
  EXPECT_EQ(rx.channelRateHz(), 200000.0);
  EXPECT_EQ(rx.sampleRateHz(), 2e6);
  EXPECT_EQ(rx.mode(), selvane::dsp::Mode::kWfm);
  EXPECT_EQ(rx.outputChannels(), 1);
  EXPECT_EQ(rx.bandwidthHz(), 150000.0);
  EXPECT_EQ(rx.squelchDb(), -50.0f);
  EXPECT_FALSE(rx.isRunning());
  EXPECT_FALSE(rx.hasError());
  // -200 dB is the reading before any block has been processed.
  EXPECT_EQ(rx.signalDb(), -200.0f);
  EXPECT_STREQ(rx.sourceName(), "Signal generator");
  EXPECT_EQ(rx.audioFramesProduced(), 0u);
  float out[8];
  EXPECT_EQ(rx.copyRecentAudio(out, 8), 0u);
  SpectrumFrame frame;
  // No block has run, so no spectrum exists and the frame keeps sequence 0.
  EXPECT_FALSE(rx.takeSpectrum(frame));
  EXPECT_EQ(frame.seq, 0u);
}

TEST(Receiver, RefusesRatesThatCannotBeBuilt) {
  // The two configs differ only in the first field, the sample rate; NaN and zero must throw from
  // the constructor instead of building a receiver.
  EXPECT_THROW(Receiver(ReceiverConfig{std::numeric_limits<double>::quiet_NaN(), 1024, 0.5f, false}),
               std::invalid_argument);
  EXPECT_THROW(Receiver(ReceiverConfig{0.0, 1024, 0.5f, false}), std::invalid_argument);
}

TEST(Receiver, SampleRateTable) {
  struct Row {
    double request;
    bool accepted;
    double rate;  // rate afterwards
    uint32_t decimation;
    double channel;
  };
  const double nan = std::numeric_limits<double>::quiet_NaN();
  // Rows run in order against one receiver, so a refused request keeps the previous row's state:
  // 2.5e6 right after 2.4e6 keeps 2.4e6 with decimation 12, and 1e6 + 0.3 after 250000 keeps
  // 250000 with decimation 1. Accepted rates that divide into 200 kHz channels give that channel
  // (2.4e6 / 12, 60e6 / 300), 8000 and 250000 become their own channel rate, and 2.4e6 + 1e-4 is
  // snapped to 2.4e6.
  const std::vector<Row> table = {
      {2.4e6, true, 2.4e6, 12, 200000},          {2.5e6, false, 2.4e6, 12, 200000},
      {7999, false, 2.4e6, 12, 200000},          {61.44e6 + 1, false, 2.4e6, 12, 200000},
      {nan, false, 2.4e6, 12, 200000},           {2.4e6, true, 2.4e6, 12, 200000},
      {2e6, true, 2e6, 10, 200000},              {2.4e6 + 1e-4, true, 2.4e6, 12, 200000},
      {8000, true, 8000, 1, 8000},               {250000, true, 250000, 1, 250000},
      {1e6 + 0.3, false, 250000, 1, 250000},  // 1000000.3: not snapped, channel rate not whole
      {60e6, true, 60e6, 300, 200000},
  };
  Receiver rx(headless());
  for (const Row& row : table) {
    SCOPED_TRACE(row.request);
    EXPECT_EQ(rx.setSampleRate(row.request), row.accepted);
    EXPECT_EQ(rx.sampleRateHz(), row.rate);
    EXPECT_EQ(rx.decimation(), row.decimation);
    EXPECT_EQ(rx.channelRateHz(), row.channel);
  }
}

// The expected capacities match 40 ms of samples rounded up to a power of two, with eight
// 1024-sample blocks as a floor: 2 MS/s gives 80000, rounded to 131072, while 100 kS/s gives only
// 4000, so the floor of 8192 applies.
TEST(Receiver, RingFollowsTheSampleRate) {
  Receiver rx(headless());
  ASSERT_TRUE(rx.setSampleRate(20e6));
  EXPECT_EQ(rx.ringCapacity(), 1048576u);  // 40 ms at 20 MS/s
  ASSERT_TRUE(rx.setSampleRate(60e6));
  EXPECT_EQ(rx.ringCapacity(), 4194304u);
  ASSERT_TRUE(rx.setSampleRate(2e6));
  EXPECT_EQ(rx.ringCapacity(), 131072u);
  ASSERT_TRUE(rx.setSampleRate(250000));
  EXPECT_EQ(rx.ringCapacity(), 16384u);  // 10000 samples of 40 ms
  ASSERT_TRUE(rx.setSampleRate(100000));
  EXPECT_EQ(rx.ringCapacity(), 8192u);  // eight FFT blocks
}

// Blocks go in by hand with runBlock instead of through started threads, so each spectrum row
// appears exactly when the test calls.
TEST(Receiver, SpectrumRowsAreNumberedAndTakenOnce) {
  Receiver rx(headless());
  selvane::source::SigGenSynth synth(2e6);
  synth.setNoiseDb(-400.0f);
  synth.setTone(0, 250000.0, 0.0f);
  std::vector<std::complex<float>> block(rx.fftSize());
  SpectrumFrame frame;
  EXPECT_FALSE(rx.takeSpectrum(frame));
  synth.generate(block.data(), block.size());
  rx.runBlock(block.data());
  ASSERT_TRUE(rx.takeSpectrum(frame));
  // seq counts processed blocks, starting at 1 for the first.
  EXPECT_EQ(frame.seq, 1u);
  EXPECT_EQ(frame.binsDb.size(), 1024u);
  // A row is handed out once; taking again with no new block returns false.
  EXPECT_FALSE(rx.takeSpectrum(frame));
  rx.runBlock(block.data());
  rx.runBlock(block.data());
  ASSERT_TRUE(rx.takeSpectrum(frame));
  // Two blocks ran but only one row comes back, numbered 3: an untaken row is replaced by the next
  // one, and the gap in seq reveals the skipped row.
  EXPECT_EQ(frame.seq, 3u);
}

TEST(Receiver, GeneratorTonePeaksAtItsBin) {
  Receiver rx(headless());
  // -400 dB noise leaves every bin other than the tone's far below it.
  rx.signalGenerator().setNoiseDb(-400.0f);
  rx.signalGenerator().setTone(0, 250000.0, 0.0f);
  rx.start();
  SpectrumFrame frame;
  ASSERT_TRUE(pollUntil([&] { return rx.takeSpectrum(frame) && frame.seq >= 3; }));
  rx.stop();
  ASSERT_EQ(frame.binsDb.size(), 1024u);
  size_t peak = 0;
  for (size_t i = 1; i < frame.binsDb.size(); ++i)
    if (frame.binsDb[i] > frame.binsDb[peak]) peak = i;
  // 2 MHz / 1024 is 1953.125 Hz per bin, and 250000 / 1953.125 is exactly 128 bins above centre
  // bin 512.
  EXPECT_EQ(peak, 512u + 128u);  // centre bin + 250 kHz / (2 MHz / 1024)
  // Bin 300 lies 340 bins from the peak and stands for the floor; the tone must clear it by 60 dB.
  EXPECT_GT(frame.binsDb[peak], frame.binsDb[300] + 60.0f);
  EXPECT_FALSE(rx.hasError());
  SpectrumFrame again = frame;
  // This take may still return a row produced between the poll and stop; only the second take must
  // find nothing.
  rx.takeSpectrum(again);
  EXPECT_FALSE(rx.takeSpectrum(again));  // nothing new after stop
}

TEST(Receiver, SourceFailureStopsTheReceiverAndStartRecovers) {
  Receiver rx(headless());
  auto owned = std::make_unique<selvane::testkit::ScriptedSource>();
  // The raw pointer lets the test change and inspect the source after ownership moves into the
  // receiver, which keeps the source alive until the test ends.
  auto* src = owned.get();
  src->failAfterReads = 5;
  rx.setSource(std::move(owned));
  EXPECT_STREQ(rx.sourceName(), "Scripted source");
  rx.start();
  // The failure stops the receiver without any stop() call, and the error text is the thread label
  // followed by the source's message.
  ASSERT_TRUE(pollUntil([&] { return rx.hasError(); }));
  EXPECT_TRUE(pollUntil([&] { return !rx.isRunning(); }));
  EXPECT_EQ(rx.lastError(), "source thread: device unplugged");

  src->failAfterReads = 0;
  // Restarting clears both the error flag and the message before anything else runs.
  rx.start();
  EXPECT_FALSE(rx.hasError());
  EXPECT_EQ(rx.lastError(), "");
  EXPECT_TRUE(rx.isRunning());
  const uint64_t frames = rx.audioFramesProduced();
  // 4800 frames is 0.1 s of 48 kHz audio beyond the count at restart, so the check needs fresh
  // audio, not just the running flag.
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > frames + 4800; }));
  EXPECT_TRUE(rx.isRunning());
  rx.stop();
  // The scripted source counts stop calls that arrive while a read is in progress; none may occur.
  EXPECT_EQ(src->stopsDuringRead.load(), 0);
}

// The IQ callback always throws: a std::runtime_error while standard is true, otherwise an int, so
// both branches of the receiver's error labelling are reached.
struct ThrowingFeed : selvane::dsp::PluginFeed {
  bool standard = true;
  void feedIq(const std::complex<float>*, size_t) override {
    if (standard) throw std::runtime_error("decoder exploded");
    throw 42;
  }
  void feedAudio(const float*, size_t) override {}
};

TEST(Receiver, DspFailureIsRecordedWithItsLabel) {
  Receiver rx(headless());
  ThrowingFeed feed;
  // The feed is a local passed by address; it is detached with nullptr before the test ends and
  // the feed is destroyed.
  rx.setPluginRunner(&feed);
  rx.start();
  ASSERT_TRUE(pollUntil([&] { return rx.hasError(); }));
  EXPECT_TRUE(pollUntil([&] { return !rx.isRunning(); }));
  // A standard exception contributes its message after the DSP thread label.
  EXPECT_EQ(rx.lastError(), "DSP thread: decoder exploded");

  feed.standard = false;
  rx.start();
  ASSERT_TRUE(pollUntil([&] { return rx.hasError(); }));
  // A thrown int carries no message, so a fixed text takes its place.
  EXPECT_EQ(rx.lastError(), "DSP thread: non-standard exception");

  rx.setPluginRunner(nullptr);
  rx.start();
  EXPECT_FALSE(rx.hasError());
  // With no feed the same receiver runs cleanly; the earlier failures leave nothing that blocks a
  // restart.
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > 4800; }));
  rx.stop();
}

TEST(Receiver, SurplusSamplesAreDroppedAndCounted) {
  Receiver rx(headless());
  auto owned = std::make_unique<selvane::testkit::ScriptedSource>(2e6, true);
  rx.setSource(std::move(owned));  // delivers without pause: far faster than real time
  rx.start();
  // Generous limits: on a loaded machine the threads may get little CPU; a pass returns at once.
  EXPECT_TRUE(pollUntil([&] { return rx.droppedSamples() > 1000000; }, std::chrono::seconds(30)));
  // Meanwhile the chain goes on with whole blocks at its own pace.
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > 4800; }, std::chrono::seconds(30)));
  // Dropping surplus samples is not an error: the receiver keeps running and reports no error
  // after stop.
  EXPECT_TRUE(rx.isRunning());
  rx.stop();
  EXPECT_FALSE(rx.hasError());
}

TEST(Receiver, SettersRefuseNonFiniteValues) {
  Receiver rx(headless());
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  // Valid values go in first, so the later checks show that each refused call left them unchanged.
  ASSERT_TRUE(rx.setVfoOffsetHz(12500.0));
  ASSERT_TRUE(rx.setBandwidthHz(12000.0));
  for (double bad : {nan, inf, -inf}) {
    EXPECT_FALSE(rx.setVfoOffsetHz(bad));
    EXPECT_FALSE(rx.setBandwidthHz(bad));
    EXPECT_FALSE(rx.setNotchFrequencyHz(bad));
    EXPECT_FALSE(rx.setNotchQ(bad));
  }
  EXPECT_EQ(rx.vfoOffsetHz(), 12500.0);
  EXPECT_EQ(rx.bandwidthHz(), 12000.0);
  EXPECT_TRUE(rx.setNotchFrequencyHz(1200.0));
  EXPECT_TRUE(rx.setNotchQ(10.0));
  rx.audioOutput().setVolume(static_cast<float>(nan));
  // setVolume returns nothing; a NaN request reads back as 0.
  EXPECT_EQ(rx.audioOutput().volume(), 0.0f);
  // A non-finite squelch level is stored but leaves the squelch working at its old level.
  rx.setSquelchDb(std::numeric_limits<float>::quiet_NaN());
  EXPECT_TRUE(std::isnan(rx.squelchDb()));
}

// One demodulation case: tones are offsets from the tuned frequency with their levels, and
// expectHz is the audio frequency the mode should produce.
struct ToneCase {
  const char* name;
  selvane::dsp::Mode mode;
  std::vector<std::pair<double, float>> tones;  // offset from the tuned frequency, dB
  double expectHz;
};

TEST(ReceiverChain, DemodulatesTonesEndToEnd) {
  // The VFO sits 100 kHz from the centre of the 2 MS/s input, so the chain must shift the signal
  // before demodulating.
  const double tuned = 100000.0;
  const std::vector<ToneCase> cases = {
      {"CW carrier gives the 700 Hz note", selvane::dsp::Mode::kCw, {{0.0, -10.0f}}, 700.0},
      {"USB tone 1 kHz above", selvane::dsp::Mode::kUsb, {{1000.0, -10.0f}}, 1000.0},
      {"LSB tone 1.5 kHz below", selvane::dsp::Mode::kLsb, {{-1500.0, -10.0f}}, 1500.0},
      {"AM with 1 kHz modulation", selvane::dsp::Mode::kAm, {{0.0, -10.0f}, {1000.0, -16.0f}, {-1000.0, -16.0f}}, 1000.0},
  };
  // Each case builds its own receiver and generator, so no state carries from one mode to the
  // next.
  for (const ToneCase& tc : cases) {
    SCOPED_TRACE(tc.name);
    Receiver rx(headless());
    rx.setMode(tc.mode);
    rx.setBandwidthHz(10000.0);
    rx.setVfoOffsetHz(tuned);
    selvane::source::SigGenSynth synth(2e6);
    synth.setNoiseDb(-70.0f);
    for (size_t i = 0; i < tc.tones.size(); ++i)
      synth.setTone(static_cast<int>(i), tuned + tc.tones[i].first, tc.tones[i].second);
    drive(rx, synth, 0.4);
    const auto audio = recentAudio(rx);
    ASSERT_EQ(audio.size(), 4096u);
    // USB and LSB yield the tone's distance from the tuned frequency (1000 and 1500 Hz), CW turns
    // a carrier at zero offset into a 700 Hz note, and AM recovers the 1 kHz modulation.
    EXPECT_NEAR(dominantHz(audio), tc.expectHz, 15.0);
    EXPECT_GT(rx.signalDb(), -25.0f);
    // 0.4 s at 48 kHz is 19200 frames; 781 blocks are about 19194, well inside the 600-frame
    // margin.
    EXPECT_NEAR(rx.audioFramesProduced(), 0.4 * 48000, 600);
  }
}

TEST(ReceiverChain, UsbRejectsTheLowerSideband) {
  // Builds a fresh receiver per call, tuned to zero offset, and returns the audio power at the
  // tone's distance from centre, so +1000 and -1000 Hz are both measured at 1 kHz.
  auto level = [](double toneOffset) {
    Receiver rx(headless());
    rx.setMode(selvane::dsp::Mode::kUsb);
    rx.setBandwidthHz(10000.0);
    rx.setSquelchDb(-200.0f);  // keep the squelch open for the weak case too
    selvane::source::SigGenSynth synth(2e6);
    synth.setNoiseDb(-90.0f);
    synth.setTone(0, toneOffset, -10.0f);
    drive(rx, synth, 0.3);
    return toneAt(recentAudio(rx), std::fabs(toneOffset));
  };
  // The AGC lifts whatever passes; the rejected side still stays far below the wanted one.
  EXPECT_GT(level(1000.0), 30.0 * level(-1000.0));
}

TEST(ReceiverChain, MuteSilencesAudioButNotTheLevel) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kUsb);
  rx.setBandwidthHz(10000.0);
  selvane::source::SigGenSynth synth(2e6);
  synth.setNoiseDb(-70.0f);
  synth.setTone(0, 1000.0, -10.0f);
  // Muting is set before any audio exists, so the whole 4096-frame window must be zero.
  rx.setMuted(true);
  EXPECT_TRUE(rx.isMuted());
  drive(rx, synth, 0.2);
  auto audio = recentAudio(rx);
  ASSERT_EQ(audio.size(), 4096u);
  for (float v : audio) ASSERT_EQ(v, 0.0f);
  // signalDb still follows the -10 dB tone while muted.
  EXPECT_GT(rx.signalDb(), -20.0f);
  // 0.2 s would be 9600 frames; more than 9000 shows frames are still produced while muted, only
  // as zeros.
  EXPECT_GT(rx.audioFramesProduced(), 9000u);

  rx.setMuted(false);
  // 0.1 s yields about 4800 frames, more than the 4096-frame window, so the window then holds only
  // unmuted audio.
  drive(rx, synth, 0.1);
  audio = recentAudio(rx);
  EXPECT_NEAR(dominantHz(audio), 1000.0, 15.0);
}

TEST(ReceiverChain, RecentAudioReturnsTheNewestFramesOldestFirst) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kUsb);
  selvane::source::SigGenSynth synth(2e6);
  synth.setTone(0, 1000.0, -10.0f);
  // 1 s produces about 48000 frames, far more than the history keeps.
  drive(rx, synth, 1.0);
  std::vector<float> big(10000);
  // The window holds 4096 frames, so a larger request is capped there.
  EXPECT_EQ(rx.copyRecentAudio(big.data(), big.size()), 4096u);
  std::vector<float> tail(100);
  ASSERT_EQ(rx.copyRecentAudio(tail.data(), tail.size()), 100u);
  // No block runs between the two copies, so the 100 newest frames equal big[3996] to big[4095] in
  // the same order.
  for (size_t i = 0; i < 100; ++i) EXPECT_EQ(tail[i], big[3996 + i]);
}

}  // namespace

namespace {

TEST(Receiver, StartStopAndSourceSwitchKeepTheState) {
  Receiver rx(headless());
  auto owned = std::make_unique<selvane::testkit::ScriptedSource>(2e6, true);
  auto* src = owned.get();
  // A 2 ms delay keeps the running engine inside the source's read most of the time.
  src->readDelayUs = 2000;
  rx.setSource(std::move(owned));
  EXPECT_EQ(src->starts.load(), 0);  // a stopped receiver does not start its new source

  rx.start();
  rx.start();  // already running: nothing
  EXPECT_EQ(src->starts.load(), 1);
  EXPECT_TRUE(rx.isRunning());

  rx.stop();
  const int stops = src->stops.load();
  rx.stop();  // only stops the source once more
  EXPECT_EQ(src->stops.load(), stops + 1);
  EXPECT_FALSE(rx.isRunning());

  // Back to the generator while running: the receiver stays running and audio keeps coming.
  rx.start();
  // nullptr selects the built-in generator while the engine keeps running.
  rx.setSource(nullptr);
  EXPECT_TRUE(rx.isRunning());
  EXPECT_STREQ(rx.sourceName(), "Signal generator");
  EXPECT_EQ(rx.activeSource()->name(), std::string("Signal generator"));
  const uint64_t frames = rx.audioFramesProduced();
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > frames + 4800; }));
  rx.stop();
}

TEST(Receiver, RateChangeWhileRunningRebuildsTheChain) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kUsb);
  ASSERT_TRUE(rx.setVfoOffsetHz(25000.0));
  rx.start();
  ASSERT_TRUE(rx.setSampleRate(2.4e6));
  EXPECT_TRUE(rx.isRunning());
  EXPECT_EQ(rx.vfoOffsetHz(), 25000.0);  // tuning and mode survive the rebuild
  EXPECT_EQ(rx.mode(), selvane::dsp::Mode::kUsb);
  EXPECT_EQ(rx.channelRateHz(), 200000.0);
  ASSERT_TRUE(rx.setSampleRate(20e6));  // the ring grows under a running source
  EXPECT_EQ(rx.ringCapacity(), 1048576u);
  const uint64_t frames = rx.audioFramesProduced();
  // 2400 frames is 50 ms of 48 kHz audio produced after both rebuilds.
  EXPECT_TRUE(pollUntil([&] { return rx.audioFramesProduced() > frames + 2400; }));
  rx.stop();
  EXPECT_FALSE(rx.hasError());
}

}  // namespace

namespace {

// A 1 kHz USB tone over -50 dB noise; the notch's reported frequency must land near that tone.
TEST(ReceiverChain, ReportsTheLeftAutomaticNotch) {
  Receiver rx(headless());
  rx.setMode(selvane::dsp::Mode::kUsb);
  rx.setBandwidthHz(10000.0);
  selvane::source::SigGenSynth synth(2e6);
  synth.setNoiseDb(-50.0f);
  synth.setTone(0, 1000.0, -10.0f);
  drive(rx, synth, 0.2);
  EXPECT_FALSE(rx.autoNotchEngaged());  // off by default
  rx.setAutoNotchEnabled(true);
  // The notch only reports engaged after audio has passed with it enabled, so a further 0.2 s is
  // driven.
  drive(rx, synth, 0.2);
  EXPECT_TRUE(rx.autoNotchEngaged());
  EXPECT_NEAR(rx.autoNotchFrequencyHz(), 1000.0, 93.75);
  rx.setAutoNotchEnabled(false);
  // Disabling clears the engaged flag at once, with no block processed in between.
  EXPECT_FALSE(rx.autoNotchEngaged());
}

}  // namespace
