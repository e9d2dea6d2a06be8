/*
 * Runs the scanner state machine: configureScanner normalises and loads settings, startScanner and
 * stopScanner switch it on and off, and scannerTick advances it once per frame. A tick measures
 * time since the previous tick, stops the scan when the tuned frequency differs from what the
 * scanner last set, and otherwise moves between scanning, paused and holding by comparing level
 * with squelch. Tuning happens only through the caller's tune callback, whose read-back is kept
 * for that check.
 */
#include "gui/scanner.h"

#include <cmath>
#include <utility>

namespace selvane::gui {

void configureScanner(Scanner& s, ScannerSettings& cfg) {
  if (cfg.start > cfg.stop) std::swap(cfg.start, cfg.stop);
  // Written as a negation so NaN also becomes 1000 Hz.
  if (!(cfg.step > 0)) cfg.step = 1000;
  s.index = 0;
  s.elapsedMs = 0;
  for (double* t : {&cfg.dwellMs, &cfg.holdMs, &cfg.resumeMs})
    if (!(*t >= 0)) *t = 0;
  s.startHz = cfg.start;
  s.stopHz = cfg.stop;
  s.stepHz = cfg.step;
  s.dwellMs = cfg.dwellMs;
  s.holdMs = cfg.holdMs;
  s.resumeMs = cfg.resumeMs;
  // A running scan restarts at index 0 with a retune on its next tick; an idle scanner stays idle.
  if (s.state != Scanner::kIdle) {
    s.waitMs = s.dwellMs;
    s.state = Scanner::kScanning;
    s.retunePending = true;
  }
}

void startScanner(Scanner& s, double nowMs) {
  s.index = 0;
  s.elapsedMs = 0;
  s.state = Scanner::kScanning;
  s.lastTickMs = nowMs;
  s.retunePending = true;
  s.waitMs = s.dwellMs;
}

void stopScanner(Scanner& s) {
  s.state = Scanner::kIdle;
  s.retunePending = false;
}

const char* scannerStateName(int state) {
  switch (state) {
    case Scanner::kIdle:
      return "Idle";
    case Scanner::kScanning:
      return "Scanning";
    case Scanner::kPaused:
      return "Paused (signal)";
    case Scanner::kHolding:
      return "Holding";
    default:
      return "?";
  }
}

void scannerTick(Scanner& s, const ScannerTickInput& in, bool& scanHasTuned, double& scanTunedHz,
                 const std::function<double(double)>& tune) {
  if (s.state == Scanner::kIdle) return;
  if (scanHasTuned && std::fabs(in.tunedHz - scanTunedHz) > 0.5) {
    stopScanner(s);  // someone else retuned
    return;
  }
  const bool busy = in.levelDb > in.squelchDb;
  // A clock that goes backwards counts as no time passing.
  const double dt = in.nowMs > s.lastTickMs ? in.nowMs - s.lastTickMs : 0.0;
  s.lastTickMs = in.nowMs;

  auto tuneCurrent = [&] {
    s.elapsedMs = 0;
    s.waitMs = s.dwellMs;
    scanTunedHz = tune(s.currentHz());
    scanHasTuned = true;
  };

  switch (s.state) {
    case Scanner::kScanning:
      if (s.retunePending) {
        s.retunePending = false;
        tuneCurrent();
        return;
      }
      if (busy) {
        s.state = Scanner::kPaused;
        return;
      }
      s.elapsedMs += dt;
      if (s.elapsedMs < s.waitMs) return;
      // Wraps when the next step passes stop: with 88e6, 1e5 and 108e6, index 200 lands on 108e6,
      // and the step after it returns to 0.
      s.index = (s.startHz + static_cast<double>(s.index + 1) * s.stepHz > s.stopHz) ? 0 : s.index + 1;
      tuneCurrent();
      return;
    case Scanner::kPaused:
      if (!busy) {
        s.state = Scanner::kHolding;
        s.elapsedMs = 0;
      }
      return;
    case Scanner::kHolding:
      if (busy) {
        s.state = Scanner::kPaused;
        return;
      }
      s.elapsedMs += dt;
      if (s.elapsedMs >= s.holdMs) {
        s.state = Scanner::kScanning;
        s.elapsedMs = 0;
        // After a hold, the first step waits resumeMs instead of dwellMs.
        s.waitMs = s.resumeMs;
      }
      return;
    default:
      return;
  }
}

}  // namespace selvane::gui
