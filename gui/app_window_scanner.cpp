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
  ScannerSettings hz = settingsInHz(scan_.settings);
  configureScanner(scan_.scanner, hz);
  // The panel shows what the scanner now uses (a swapped range, a repaired step).
  settingsToPanel(hz, scan_.settings);
}

void AppWindow::drawScanner() {
  const bool open = ImGui::CollapsingHeader("Scanner");
  testRun_.layoutProbe.noteLastItem("scanner_header");
  if (!open) return;
  notePanelUsed("scanner");

  bool edited = false;
  edited |= numberField("Start MHz", &scan_.settings.start, "%.4f");
  edited |= numberField("Stop MHz", &scan_.settings.stop, "%.4f");
  edited |= numberField("Step kHz", &scan_.settings.step, "%.2f");
  edited |= numberField("Dwell ms", &scan_.settings.dwellMs, "%.0f");
  edited |= numberField("Hold ms", &scan_.settings.holdMs, "%.0f");
  edited |= numberField("Resume ms", &scan_.settings.resumeMs, "%.0f");
  // Editing while idle changes nothing until the next start; while running it restarts the scan
  // at the first step of the new range.
  if (edited && scan_.scanner.state != Scanner::kIdle) {
    applyScannerSettings();
    scan_.hasTuned = false;
  }

  if (scan_.scanner.state != Scanner::kIdle) {
    if (ImGui::Button("Stop scan", ImVec2(-FLT_MIN, 0.0f))) stopScanner(scan_.scanner);
  } else {
    if (ImGui::Button("Start scan", ImVec2(-FLT_MIN, 0.0f))) {
      applyScannerSettings();
      startScanner(scan_.scanner, ImGui::GetTime() * 1000.0);
      scan_.hasTuned = false;
    }
    testRun_.layoutProbe.noteLastItem("scan_start");
  }

  ImGui::Text("%s | %.4f MHz", scannerStateName(scan_.scanner.state), scan_.scanner.currentHz() / 1e6);
}

void AppWindow::scannerTick() {
  if (scan_.scanner.state == Scanner::kIdle) return;
  scannerTickAt(ImGui::GetTime() * 1000.0);
}

void AppWindow::scannerTickAt(double nowMs) {
  if (scan_.scanner.state == Scanner::kIdle) return;
  ScannerTickInput in;
  in.nowMs = nowMs;
  in.levelDb = receiver_.signalDb();
  in.squelchDb = radio_.squelchDb;
  in.tunedHz = receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
  gui::scannerTick(scan_.scanner, in, scan_.hasTuned, scan_.tunedHz, [this](double gridHz) {
    // The centre moves so that centre + VFO offset lands on the grid frequency.
    RadioChange change;
    change.centerHz = gridHz - receiver_.vfoOffsetHz();
    applyRadioChange(change);
    return receiver_.activeSource()->centerFrequencyHz() + receiver_.vfoOffsetHz();
  });
}

}  // namespace selvane::gui
