// The scanner in the window: its menu section and the per-frame glue between the pure state
// machine (gui/scanner.h) and the receiver.
#include <imgui.h>

#include <cfloat>

#include "gui/app_window.h"

namespace selvane::gui {
namespace {

// The panel holds MHz, MHz, kHz and milliseconds; the scanner works in Hz.
ScannerSettings settingsInHz(const ScannerSettings& panel) {
  ScannerSettings hz = panel;
  hz.start = panel.start * 1e6;
  hz.stop = panel.stop * 1e6;
  hz.step = panel.step * 1000.0;
  return hz;
}

// Writes the normalised values back into the panel's units.
void settingsToPanel(const ScannerSettings& hz, ScannerSettings& panel) {
  panel.start = hz.start / 1e6;
  panel.stop = hz.stop / 1e6;
  panel.step = hz.step / 1000.0;
  panel.dwellMs = hz.dwellMs;
  panel.holdMs = hz.holdMs;
  panel.resumeMs = hz.resumeMs;
}

bool numberField(const char* label, double* value, const char* format) {
  ImGui::SetNextItemWidth(110.0f);
  ImGui::InputDouble(label, value, 0.0, 0.0, format);
  return ImGui::IsItemDeactivatedAfterEdit();
}

}  // namespace

void AppWindow::applyScannerSettings() {
  ScannerSettings hz = settingsInHz(scannerSettings_);
  configureScanner(scanner_, hz);
  // The panel shows what the scanner now uses (a swapped range, a repaired step).
  settingsToPanel(hz, scannerSettings_);
}

void AppWindow::drawScanner() {
  if (!ImGui::CollapsingHeader("Scanner")) return;
  notePanelUsed("scanner");

  bool edited = false;
  edited |= numberField("Start MHz", &scannerSettings_.start, "%.4f");
  edited |= numberField("Stop MHz", &scannerSettings_.stop, "%.4f");
  edited |= numberField("Step kHz", &scannerSettings_.step, "%.2f");
  edited |= numberField("Dwell ms", &scannerSettings_.dwellMs, "%.0f");
  edited |= numberField("Hold ms", &scannerSettings_.holdMs, "%.0f");
  edited |= numberField("Resume ms", &scannerSettings_.resumeMs, "%.0f");
  // Editing while idle changes nothing until the next start; while running it restarts the scan
  // at the first step of the new range.
  if (edited && scanner_.state != Scanner::kIdle) {
    applyScannerSettings();
    scanHasTuned_ = false;
  }

  if (scanner_.state != Scanner::kIdle) {
    if (ImGui::Button("Stop scan", ImVec2(-FLT_MIN, 0.0f))) stopScanner(scanner_);
  } else if (ImGui::Button("Start scan", ImVec2(-FLT_MIN, 0.0f))) {
    applyScannerSettings();
    startScanner(scanner_, ImGui::GetTime() * 1000.0);
    scanHasTuned_ = false;
  }

  ImGui::Text("%s | %.4f MHz", scannerStateName(scanner_.state), scanner_.currentHz() / 1e6);
}

void AppWindow::scannerTick() {
  if (scanner_.state == Scanner::kIdle) return;
  scannerTickAt(ImGui::GetTime() * 1000.0);
}

void AppWindow::scannerTickAt(double nowMs) {
  if (scanner_.state == Scanner::kIdle) return;
  ScannerTickInput in;
  in.nowMs = nowMs;
  in.levelDb = receiver_.signalDb();
  in.squelchDb = squelchDb_;
  in.tunedHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
  gui::scannerTick(scanner_, in, scanHasTuned_, scanTunedHz_, [this](double gridHz) {
    // The centre moves so that centre + VFO offset lands on the grid frequency.
    retune(gridHz - receiver_.vfoOffsetHz());
    return receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
  });
}

}  // namespace selvane::gui
