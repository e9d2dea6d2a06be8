#pragma once
// A set of radio settings to change at once. Unset fields keep their value. Applied by
// AppWindow::applyRadioChange, which holds the order and the limits (see there).
#include <optional>

namespace selvane::gui {

struct RadioChange {
  std::optional<double> centerHz;     // the source's centre frequency
  std::optional<int> uiMode;          // position in the window's mode list
  // A listed bandwidth choice, set as listed; without it and without bandwidthHz a new mode
  // takes its default choice.
  std::optional<int> bandwidthIndex;
  // A free bandwidth (a drag, a file, a remote request): kept within 3 kHz .. 0.9 x channel rate.
  std::optional<double> bandwidthHz;
  // Kept so that the passband stays inside the captured band (NaN as 0).
  std::optional<double> vfoOffsetHz;
  std::optional<float> squelchDb;
  std::optional<float> volume;
  std::optional<int> deemphasisIndex;  // kept within the listed choices
  std::optional<bool> stereoEnabled;
  std::optional<bool> nrEnabled;
  std::optional<float> nrStrength;
  std::optional<bool> notchEnabled;
  std::optional<float> notchFreqHz;
  std::optional<float> notchQ;
  std::optional<bool> autoNotch;
};

}  // namespace selvane::gui
