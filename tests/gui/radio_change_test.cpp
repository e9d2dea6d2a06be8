// The window's one path for radio settings: order and limits of a change, and the recorder rules.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <limits>

#include "gui/app_window.h"
#include "gui/recorder_section.h"
#include "gui/ui_modes.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::gui {
namespace {

// Quiet NaN stands for an unusable number: as a bandwidth it ends at the 3000 Hz floor, and as a
// VFO offset it ends at 0.
constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();

// Three changes in a row: a mode alone, an out-of-list bandwidth index, then an invalid mode. The
// last must leave both the mode and the bandwidth index from the earlier steps.
TEST(RadioChange, ModeAloneTakesItsDefaultBandwidthAndListedChoicesStayAsListed) {
  AppWindow w("", false);
  RadioChange mode;
  mode.uiMode = uiModeFromLabel("NFM");
  w.applyRadioChange(mode);
  EXPECT_EQ(w.receiver().mode(), dsp::Mode::kNfm);
  EXPECT_EQ(w.bandwidthIndex(), modeDefaultBandwidth(mode.uiMode.value()));
  EXPECT_EQ(w.bandwidthHz(), kBandwidthValuesHz[w.bandwidthIndex()]);

  RadioChange listed;
  listed.bandwidthIndex = 99;  // out of the list: the last choice
  w.applyRadioChange(listed);
  EXPECT_EQ(w.bandwidthIndex(), kBandwidthChoiceCount - 1);

  RadioChange unknown;
  unknown.uiMode = kUiModeCount;  // not a position: nothing changes
  w.applyRadioChange(unknown);
  EXPECT_EQ(w.uiMode(), mode.uiMode.value());
  EXPECT_EQ(w.bandwidthIndex(), kBandwidthChoiceCount - 1);
}

TEST(RadioChange, FreeBandwidthAndVfoOffsetAreKeptInsideTheirLimits) {
  AppWindow w("", false);
  // The ceiling for a free bandwidth is 0.9 of the receiver's channel rate. Values above it are
  // held there.
  const double limit = 0.9 * w.receiver().channelRateHz();
  struct Case {
    double bandwidthHz, expected;
  } cases[] = {{kNaN, 3000.0}, {10.0, 3000.0}, {1e12, limit}, {12500.0, 12500.0}};
  for (const Case& c : cases) {
    RadioChange change;
    change.bandwidthHz = c.bandwidthHz;
    w.applyRadioChange(change);
    EXPECT_DOUBLE_EQ(w.bandwidthHz(), c.expected) << c.bandwidthHz;
    // A free bandwidth also moves the list index to the nearest listed value, so the choice list
    // stays in step with the Hz value actually used.
    EXPECT_EQ(w.bandwidthIndex(), nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, c.expected));
  }

  // The offset may move the channel only until its passband edge reaches the captured band edge.
  // The bandwidth is read after the loop, so it is the 12500 Hz from the last case. For example,
  // at a 2 MHz rate, half = 1e6 − 6250 = 993750.
  const double half = w.receiver().sampleRateHz() * 0.5 - w.bandwidthHz() * 0.5;
  for (double wanted : {kNaN, 1e9, -1e9, 1234.0}) {
    RadioChange change;
    change.vfoOffsetHz = wanted;
    w.applyRadioChange(change);
    // A NaN offset becomes 0. Anything else is clamped symmetrically: 1e9 gives +half, −1e9 gives
    // −half, and 1234 is kept.
    const double expected = std::isnan(wanted) ? 0.0 : std::clamp(wanted, -half, half);
    EXPECT_DOUBLE_EQ(w.receiver().vfoOffsetHz(), expected) << wanted;
  }
}

// A recall carries several fields at once. The 2000 Hz bandwidth ends at the 3000 Hz floor rather
// than at the USB default, so the bandwidth is applied after the mode. A negative de-emphasis
// index falls back to 0.
TEST(RadioChange, RecallMovesCentreThenModeThenBandwidth) {
  AppWindow w("", false);
  RadioChange recall;
  recall.centerHz = 145.5e6;
  recall.uiMode = uiModeFromLabel("USB");
  recall.bandwidthHz = 2000.0;  // below the narrowest channel
  recall.deemphasisIndex = -4;
  w.applyRadioChange(recall);
  EXPECT_EQ(w.receiver().activeSource()->centerFrequencyHz(), 145.5e6);
  EXPECT_EQ(w.receiver().mode(), dsp::Mode::kUsb);
  EXPECT_EQ(w.bandwidthHz(), 3000.0);
  EXPECT_EQ(w.currentConfig().deemphasisIndex, 0);
}

TEST(RecorderSection, TakesAttachAndFailuresSayWhy) {
  testkit::ScopedTempDir dir;
  dsp::Receiver rx{dsp::ReceiverConfig{}};
  RecorderSection rec;
  // A regular file sits where a parent folder would be needed, so creating "plain-file/takes" must
  // fail.
  ASSERT_TRUE(testkit::writeFile(dir.file("plain-file"), "x"));
  rec.setFolder(dir.file("plain-file/takes"));  // a folder that cannot be made
  // The start fails with a non-empty error text and no half-opened IQ take.
  EXPECT_FALSE(rec.startIq(rx, 1.0));
  EXPECT_FALSE(rec.error().empty());
  EXPECT_FALSE(rec.iq().isOpen());

  rec.setFolder(dir.path());
  ASSERT_TRUE(rec.startIq(rx, 2.0));
  ASSERT_TRUE(rec.startAudio(rx, 3.0));
  EXPECT_TRUE(rec.error().empty());
  // Each take keeps the start time passed to its own start call.
  EXPECT_EQ(rec.iqTakeStart(), 2.0);
  EXPECT_EQ(rec.audioTakeStart(), 3.0);

  // The IQ take's header names its rate: a new chain rate closes it, the audio take goes on.
  rec.followChainRate(rx);
  // Following an unchanged chain rate leaves the IQ take open.
  EXPECT_TRUE(rec.iq().isOpen());
  ASSERT_TRUE(rx.setSampleRate(rx.sampleRateHz() * 0.5));
  rec.followChainRate(rx);
  EXPECT_FALSE(rec.iq().isOpen());
  EXPECT_TRUE(rec.audio().isOpen());

  // The IQ take was closed by the rate change. Both files must still exist on disk after
  // everything is closed.
  rec.closeAll(rx);
  EXPECT_FALSE(rec.audio().isOpen());
  EXPECT_TRUE(std::filesystem::exists(rec.iq().path()));
  EXPECT_TRUE(std::filesystem::exists(rec.audio().path()));
}

}  // namespace
}  // namespace selvane::gui
