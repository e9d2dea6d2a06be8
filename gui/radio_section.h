#pragma once
// The receiver panels' values (Radio, audio filters, volume): what the sliders and combos show.
// They change only through AppWindow::applyRadioChange or a panel control of their own.
#include "gui/ui_modes.h"

namespace selvane::gui {

struct RadioSection {
  int uiMode = kUiModeWfm;  // position in the window's mode list
  float volume = 0.5f;
  float vfoKHz = 300.0f;
  int bandwidthIndex = 1;
  double bandwidthHz = 150000.0;
  float squelchDb = -50.0f;
  int deemphasisIndex = 0;
  bool stereoEnabled = true;

  // Audio filters.
  bool nrEnabled = false;
  float nrStrength = 0.5f;
  bool notchEnabled = false;
  float notchFreqHz = 1000.0f;
  float notchQ = 30.0f;
  bool autoNotch = false;
};

}  // namespace selvane::gui
