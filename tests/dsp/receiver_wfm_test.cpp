// Broadcast FM through the whole chain: pilot, stereo and RDS publication.
#include <gtest/gtest.h>

#include <vector>

#include "dsp/mode.h"
#include "dsp/receiver.h"
#include "tests/support/fm_composite.h"

using selvane::dsp::Receiver;
using selvane::dsp::ReceiverConfig;

namespace {

class ReceiverWfm : public ::testing::Test {
 protected:
  ReceiverWfm() : rx_(headless()), synth_(composite(), iq()) {}

  static ReceiverConfig headless() {
    ReceiverConfig c;
    c.openAudio = false;
    return c;
  }
  static selvane::testkit::CompositeSpec composite() {
    selvane::testkit::CompositeSpec c;
    c.stereo = true;
    c.leftAmplitude = 0.4;
    c.rightAmplitude = 0.2;
    c.rds = true;
    c.station.ps = "SELVTEST";
    c.station.pi = 0xC201;
    return c;
  }
  static selvane::testkit::IqSpec iq() {
    selvane::testkit::IqSpec s;
    s.sampleRateHz = 2e6;
    s.carrierOffsetHz = 300000.0;
    s.iqNoiseRms = 0.001;
    return s;
  }
  void drive(double seconds) {
    std::vector<std::complex<float>> block(rx_.fftSize());
    for (size_t b = 0; b < static_cast<size_t>(seconds * 2e6 / block.size()); ++b) {
      synth_.generate(block.data(), block.size());
      rx_.processBlock(block.data(), block.size());
    }
  }

  Receiver rx_;
  selvane::testkit::FmIqSynth synth_;
};

TEST_F(ReceiverWfm, LocksThePilotAndPublishesRds) {
  ASSERT_TRUE(rx_.setVfoOffsetHz(300000.0));
  drive(1.5);
  EXPECT_TRUE(rx_.pilotLocked());
  EXPECT_GT(rx_.pilotLevel(), 0.65f);
  EXPECT_TRUE(rx_.stereoActive());
  auto snap = rx_.rdsSnapshot();
  EXPECT_TRUE(snap.synced);
  EXPECT_TRUE(snap.state.piValid);
  EXPECT_EQ(snap.state.pi, 0xC201);
  ASSERT_TRUE(snap.state.psValid);
  EXPECT_EQ(snap.state.ps, "SELVTEST");
  EXPECT_GT(snap.state.groups, 5u);

  // The same offset again is no retune: the snapshot stays.
  ASSERT_TRUE(rx_.setVfoOffsetHz(300000.0));
  EXPECT_EQ(rx_.rdsSnapshot().state.groups, snap.state.groups);

  // Stereo switched off: the pilot stays locked but stereo is no longer reported.
  rx_.setStereoEnabled(false);
  drive(0.05);
  EXPECT_TRUE(rx_.pilotLocked());
  EXPECT_FALSE(rx_.stereoActive());
  rx_.setStereoEnabled(true);

  // Another mode: no pilot, no stereo, and the cleared snapshot no longer changes.
  rx_.setMode(selvane::dsp::Mode::kNfm);
  EXPECT_FALSE(rx_.rdsSnapshot().synced);
  EXPECT_EQ(rx_.rdsSnapshot().state.groups, 0u);
  drive(0.3);
  EXPECT_FALSE(rx_.pilotLocked());
  EXPECT_EQ(rx_.pilotLevel(), 0.0f);
  EXPECT_FALSE(rx_.stereoActive());
  EXPECT_EQ(rx_.rdsSnapshot().state.groups, 0u);
  EXPECT_FALSE(rx_.rdsSnapshot().state.psValid);
}

TEST_F(ReceiverWfm, RetuningClearsTheSnapshot) {
  ASSERT_TRUE(rx_.setVfoOffsetHz(300000.0));
  drive(1.0);
  ASSERT_GT(rx_.rdsSnapshot().state.groups, 0u);
  ASSERT_TRUE(rx_.setVfoOffsetHz(-400000.0));  // nothing there
  const auto snap = rx_.rdsSnapshot();
  EXPECT_FALSE(snap.synced);
  EXPECT_EQ(snap.state.groups, 0u);
  EXPECT_FALSE(snap.state.piValid);
  EXPECT_FALSE(rx_.pilotLocked());
}

TEST_F(ReceiverWfm, NoStereoBelowTheStereoChannelRate) {
  // 1 MS/s decimates by 5 to 200 kHz; 500 kS/s by 2 to 250 kHz: both allow stereo. 100 kS/s
  // gives a 100 kHz channel, too narrow for the 38 kHz subcarrier.
  ASSERT_TRUE(rx_.setSampleRate(100000.0));
  EXPECT_EQ(rx_.channelRateHz(), 100000.0);
  selvane::testkit::IqSpec shape = iq();
  shape.sampleRateHz = 100000.0;
  shape.carrierOffsetHz = 0.0;
  selvane::testkit::FmIqSynth narrow(composite(), shape);
  std::vector<std::complex<float>> block(rx_.fftSize());
  for (int b = 0; b < 100; ++b) {
    narrow.generate(block.data(), block.size());
    rx_.processBlock(block.data(), block.size());
  }
  EXPECT_FALSE(rx_.stereoActive());
  EXPECT_FALSE(rx_.pilotLocked());
}

}  // namespace
