// The one path by which radio settings reach the receiver and the panels.
#include <algorithm>
#include <cmath>
#include <optional>

#include "gui/app_window.h"
#include "gui/center_view_math.h"
#include "gui/panel_rules.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

namespace {

// A plain value: it goes into the panel state as it is, and from there to the receiver.
template <typename T, typename Apply>
void take(const std::optional<T>& requested, T& state, Apply apply) {
  if (!requested) return;
  state = *requested;
  apply(state);
}

}  // namespace

// Configuration apply, bookmark recall, scanner steps, click-to-tune and drags all come here, and
// so must plugin presets, web control requests and CAT requests: the order and the limits below
// are the rules of every change that does not come from a Radio panel control itself.
// Order: centre, mode, bandwidth (its limit follows the mode's channel rate), VFO offset (its
// limit follows the bandwidth), then the plain values.
void AppWindow::applyRadioChange(const RadioChange& change) {
  if (change.centerHz) retune(*change.centerHz);

  if (change.uiMode && isUiMode(*change.uiMode)) {
    radio_.uiMode = *change.uiMode;
    receiver_.setMode(uiModeToDsp(radio_.uiMode));
  }

  if (change.bandwidthIndex) {
    radio_.bandwidthIndex = std::clamp(*change.bandwidthIndex, 0, kBandwidthChoiceCount - 1);
    radio_.bandwidthHz = kBandwidthValuesHz[radio_.bandwidthIndex];
    receiver_.setBandwidthHz(radio_.bandwidthHz);
  } else if (change.bandwidthHz) {
    radio_.bandwidthHz = channelBandwidthWithinLimits(*change.bandwidthHz, receiver_.channelRateHz());
    radio_.bandwidthIndex = nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, radio_.bandwidthHz);
    receiver_.setBandwidthHz(radio_.bandwidthHz);
  } else if (change.uiMode && isUiMode(*change.uiMode)) {
    radio_.bandwidthIndex = modeDefaultBandwidth(radio_.uiMode);
    radio_.bandwidthHz = kBandwidthValuesHz[radio_.bandwidthIndex];
    receiver_.setBandwidthHz(radio_.bandwidthHz);
  }

  if (change.vfoOffsetHz) {
    const double offset = vfoOffsetInBand(*change.vfoOffsetHz, receiver_.sampleRateHz(), radio_.bandwidthHz);
    receiver_.setVfoOffsetHz(offset);
    radio_.vfoKHz = static_cast<float>(offset / 1000.0);
  }

  take(change.squelchDb, radio_.squelchDb, [&](float db) { receiver_.setSquelchDb(db); });
  take(change.volume, radio_.volume, [&](float v) { receiver_.audioOutput().setVolume(v); });
  if (change.deemphasisIndex) {
    radio_.deemphasisIndex = std::clamp(*change.deemphasisIndex, 0, kDeemphasisChoiceCount - 1);
    receiver_.setDeemphasisUs(kDeemphasisValuesUs[radio_.deemphasisIndex]);
  }
  take(change.stereoEnabled, radio_.stereoEnabled, [&](bool on) { receiver_.setStereoEnabled(on); });
  take(change.nrStrength, radio_.nrStrength, [&](float v) { receiver_.setNoiseReductionStrength(v); });
  take(change.nrEnabled, radio_.nrEnabled, [&](bool on) { receiver_.setNoiseReductionEnabled(on); });
  take(change.notchFreqHz, radio_.notchFreqHz, [&](float hz) { receiver_.setNotchFrequencyHz(hz); });
  take(change.notchQ, radio_.notchQ, [&](float q) { receiver_.setNotchQ(q); });
  take(change.notchEnabled, radio_.notchEnabled, [&](bool on) { receiver_.setNotchEnabled(on); });
  take(change.autoNotch, radio_.autoNotch, [&](bool on) { receiver_.setAutoNotchEnabled(on); });
}

void AppWindow::setTunedFrequency(double hz, bool snap) {
  if (snap) hz = snapToStep(hz, modeSnapStepHz(radio_.uiMode));
  RadioChange change;
  change.vfoOffsetHz = hz - receiver_.activeSource()->centerFrequencyHz();
  applyRadioChange(change);
}

void AppWindow::selectUiMode(int uiMode) {
  RadioChange change;
  change.uiMode = uiMode;
  applyRadioChange(change);
}

void AppWindow::selectBookmark(const app::Bookmark& b) {
  const BookmarkTuning t = bookmarkTuning(b, receiver_.vfoOffsetHz(), receiver_.channelRateHz());
  RadioChange change;
  change.centerHz = t.centerHz;
  if (t.uiMode >= 0) change.uiMode = t.uiMode;
  // Limited after the mode change: the channel rate may follow the mode.
  change.bandwidthHz = b.bandwidthHz;
  applyRadioChange(change);
}

}  // namespace selvane::gui
