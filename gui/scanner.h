#pragma once
// Frequency scanner: steps the tuned frequency over a grid, pauses on busy channels, holds after
// the signal ends, then moves on. Pure state machine; the window supplies time, level and tuning.
#include <cstdint>
#include <functional>

namespace selvane::gui {

struct ScannerSettings {
  double start = 88e6;
  double stop = 108e6;
  double step = 100000;
  double dwellMs = 50;
  double holdMs = 2000;
  double resumeMs = 500;
};

struct Scanner {
  enum State : int { kIdle = 0, kScanning = 1, kPaused = 2, kHolding = 3 };

  double startHz = 88e6;
  double stopHz = 108e6;
  double stepHz = 100000;
  double dwellMs = 50;
  double holdMs = 2000;
  double resumeMs = 500;
  int state = kIdle;
  uint64_t index = 0;
  bool retunePending = false;
  double lastTickMs = 0;
  double elapsedMs = 0;
  double waitMs = 0;

  double currentHz() const { return startHz + static_cast<double>(index) * stepHz; }
};

// Normalises the settings in place (swapped range, step 1 kHz when not positive, negative times
// 0) and copies them in; a running scan restarts at the first step of the new range.
void configureScanner(Scanner& scanner, ScannerSettings& settings);

// Starts a scan at step 0 at time nowMs.
void startScanner(Scanner& scanner, double nowMs);
void stopScanner(Scanner& scanner);

// "Idle", "Scanning", "Paused (signal)", "Holding" or "?".
const char* scannerStateName(int state);

// One tick. `tune(gridHz)` retunes so the tuned frequency becomes gridHz and returns the tuned
// frequency read back. `scanHasTuned`/`scanTunedHz` remember the scanner's last tuning so that a
// retune by anyone else stops the scan.
struct ScannerTickInput {
  double nowMs = 0;
  double levelDb = -200;
  double squelchDb = -50;
  double tunedHz = 0;  // centre + VFO offset right now
};
void scannerTick(Scanner& scanner, const ScannerTickInput& in, bool& scanHasTuned, double& scanTunedHz,
                 const std::function<double(double gridHz)>& tune);

}  // namespace selvane::gui
