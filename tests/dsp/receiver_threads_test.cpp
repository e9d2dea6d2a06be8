// Start, stop, source and rate changes racing the engine threads and a second control thread.
// Also run under ThreadSanitizer (label "threads").
#include <gtest/gtest.h>

#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <chrono>
#include <thread>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "dsp/mode.h"
#include "audio/wav_writer.h"
#include "dsp/receiver.h"
#include "source/iq_file_source.h"
#include "tests/support/fake_sources.h"

using selvane::dsp::Receiver;
using selvane::dsp::ReceiverConfig;

namespace {

// Two threads race on one receiver: this one starts, stops, swaps sources and changes rates every
// 3 ms, while the tuner thread reads state and changes settings about every 300 microseconds.
TEST(ReceiverThreads, ControlLoopsNeverCrashOrStopASourceMidRead) {
  ReceiverConfig config;
  config.openAudio = false;
  Receiver rx(config);
  rx.signalGenerator().setNoiseDb(-60.0f);
  rx.signalGenerator().setTone(0, 100000.0, -10.0f);

  // A short IQ take for the file source.
  selvane::testkit::ScopedTempDir temp;
  // The writer gets this path as its output directory and picks the file name itself, which is why
  // the path is read back from w.path().
  const std::filesystem::path dir = temp.file("takes");
  std::string iqFile;
  {
    selvane::audio::WavWriter w;
    std::string error;
    ASSERT_TRUE(w.start(selvane::audio::WavWriter::kIq, dir.string(), 2e6, error)) << error;
    // 20000 samples of one constant IQ value is 10 ms at 2 MS/s.
    std::vector<std::complex<float>> tone(20000, {0.1f, 0.05f});
    w.writeIq(tone.data(), tone.size());
    iqFile = w.path();
    ASSERT_TRUE(w.close());
  }

  std::atomic<int> violations{0};
  std::atomic<bool> done{false};
  // A second thread tunes and reads the chain the whole time, as the window and the remote
  // bridge do.
  std::thread tuner([&] {
    selvane::dsp::SpectrumFrame frame;
    std::vector<float> audio(1024);
    // Runs until the control loop sets done; each setting cycles on its own period of i.
    for (int i = 0; !done.load(); ++i) {
      rx.takeSpectrum(frame);
      rx.copyRecentAudio(audio.data(), audio.size());
      (void)rx.rdsSnapshot();
      (void)rx.signalDb();
      (void)rx.pilotLocked();
      (void)rx.lastError();
      rx.setVfoOffsetHz((i % 3) * 50000.0);
      rx.setMode(i % 2 == 0 ? selvane::dsp::Mode::kWfm : selvane::dsp::Mode::kUsb);
      rx.setBandwidthHz(i % 2 == 0 ? 150000.0 : 3000.0);
      rx.setNotchEnabled(i % 4 == 0);
      rx.setAutoNotchEnabled(i % 5 == 0);
      rx.setNoiseReductionEnabled(i % 3 == 0);
      rx.setMuted(i % 7 == 0);
      rx.audioOutput().setVolume(0.5f);
      std::this_thread::sleep_for(std::chrono::microseconds(300));
    }
  });

  const double rates[] = {2e6, 2.4e6, 20e6, 250000.0};
  // 120 rounds over six actions. The rate index (i / 3) % 4 gives 2e6, 2.4e6, 20e6 and 250000 at i
  // = 2, 5, 8, 11 and repeats; every rate must be accepted while threads run.
  for (int i = 0; i < 120; ++i) {
    switch (i % 6) {
      case 0:
        rx.start();
        break;
      case 1: {
        auto src = std::make_unique<selvane::testkit::ScriptedSource>(2e6, true);
        src->readDelayUs = 1000;  // spend time inside read, where a stop would hurt
        src->violations = &violations;
        rx.setSource(std::move(src));
        break;
      }
      case 2:
      case 5:
        EXPECT_TRUE(rx.setSampleRate(rates[(i / 3) % 4]));
        break;
      case 3:
        // Case 3 falls on i = 3, 9, 15, ..., where i % 4 alternates between 3 and 1, so the
        // generator and the IQ file take turns.
        if (i % 4 == 3) {
          rx.setSource(nullptr);
        } else {
          auto file = std::make_unique<selvane::source::IqFileSource>();
          if (file->open(iqFile))
            rx.setSource(std::move(file));
          else
            ADD_FAILURE() << file->lastError();
        }
        break;
      case 4:
        // Stops on i = 4, 16, 28, ...; the other case-4 rounds leave the receiver as it is.
        if (i % 12 == 4) rx.stop();
        break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(3));
  }
  // The tuner is joined before any check, so no control thread is still changing settings while
  // the results are read.
  done = true;
  tuner.join();

  EXPECT_EQ(violations.load(), 0);
  EXPECT_FALSE(rx.hasError()) << rx.lastError();

  // Still a working receiver afterwards.
  rx.setSource(nullptr);
  ASSERT_TRUE(rx.setSampleRate(2e6));
  rx.start();
  const uint64_t frames = rx.audioFramesProduced();
  const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (rx.audioFramesProduced() < frames + 4800 && std::chrono::steady_clock::now() < end)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_GE(rx.audioFramesProduced(), frames + 4800);
  rx.stop();
  EXPECT_FALSE(rx.isRunning());
}

// Each receiver is destroyed at the end of its iteration while still running; the test only passes
// if destruction returns.
TEST(ReceiverThreads, DestructionWhileRunningJoinsEverything) {
  for (int i = 0; i < 5; ++i) {
    ReceiverConfig config;
    config.openAudio = false;
    Receiver rx(config);
    auto src = std::make_unique<selvane::testkit::ScriptedSource>(2e6, true);
    src->readDelayUs = 500;
    rx.setSource(std::move(src));
    rx.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

}  // namespace
