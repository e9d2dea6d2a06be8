#pragma once
// The Scanner panel: the state machine, the panel's settings and what the scanner tuned last.
#include "gui/scanner.h"

namespace selvane::gui {

struct ScannerSection {
  Scanner scanner;
  // The panel's copy in MHz, MHz, kHz and milliseconds (88 to 108 MHz in 100 kHz steps).
  ScannerSettings settings{88.0, 108.0, 100.0, 50.0, 2000.0, 500.0};
  // Tuned frequency (centre + VFO offset) the scanner set last; another value means someone
  // else retuned.
  double tunedHz = 0.0;
  bool hasTuned = false;
};

}  // namespace selvane::gui
