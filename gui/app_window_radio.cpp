// The one path by which radio settings reach the receiver and the panels.
#include <algorithm>
#include <cmath>

#include "gui/app_window.h"
#include "gui/center_view_math.h"
#include "gui/panel_rules.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"

namespace selvane::gui {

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

  if (change.squelchDb) {
    radio_.squelchDb = *change.squelchDb;
    receiver_.setSquelchDb(radio_.squelchDb);
  }
  if (change.volume) {
    radio_.volume = *change.volume;
    receiver_.audioOutput().setVolume(radio_.volume);
  }
  if (change.deemphasisIndex) {
    radio_.deemphasisIndex = std::clamp(*change.deemphasisIndex, 0, kDeemphasisChoiceCount - 1);
    receiver_.setDeemphasisUs(kDeemphasisValuesUs[radio_.deemphasisIndex]);
  }
  if (change.stereoEnabled) {
    radio_.stereoEnabled = *change.stereoEnabled;
    receiver_.setStereoEnabled(radio_.stereoEnabled);
  }
  if (change.nrStrength) {
    radio_.nrStrength = *change.nrStrength;
    receiver_.setNoiseReductionStrength(radio_.nrStrength);
  }
  if (change.nrEnabled) {
    radio_.nrEnabled = *change.nrEnabled;
    receiver_.setNoiseReductionEnabled(radio_.nrEnabled);
  }
  if (change.notchFreqHz) {
    radio_.notchFreqHz = *change.notchFreqHz;
    receiver_.setNotchFrequencyHz(radio_.notchFreqHz);
  }
  if (change.notchQ) {
    radio_.notchQ = *change.notchQ;
    receiver_.setNotchQ(radio_.notchQ);
  }
  if (change.notchEnabled) {
    radio_.notchEnabled = *change.notchEnabled;
    receiver_.setNotchEnabled(radio_.notchEnabled);
  }
  if (change.autoNotch) {
    radio_.autoNotch = *change.autoNotch;
    receiver_.setAutoNotchEnabled(radio_.autoNotch);
  }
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
