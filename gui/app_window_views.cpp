// Root-window content. The receiver panels, source control, spectrum and waterfall views replace
// these plain versions as they are built; until then the window shows the live state as it is:
// start/stop, the tuning, status lines and the current spectrum row as a line.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/app_window.h"
#include "gui/ui_modes.h"

namespace selvane::gui {
namespace {

const ImVec4 kErrorColour(1.0f, 0.35f, 0.35f, 1.0f);
const ImVec4 kWarningColour(1.0f, 0.8f, 0.35f, 1.0f);

void statusLine(const ImVec4& colour, const std::string& text) {
  if (text.empty()) return;
  ImGui::PushStyleColor(ImGuiCol_Text, colour);
  ImGui::TextWrapped("%s", text.c_str());
  ImGui::PopStyleColor();
}

}  // namespace

void AppWindow::drawStreamControls() {
  bool running = receiver_.isRunning();
  if (ImGui::Button(running ? "Stop" : "Start", ImVec2(80.0f, 0.0f))) {
    if (running)
      receiver_.stop();
    else
      receiver_.start();
  }
  ImGui::SameLine();
  ImGui::TextUnformatted(receiver_.sourceName());
  if (receiver_.hasError()) {
    ImGui::SameLine();
    ImGui::PushStyleColor(ImGuiCol_Text, kErrorColour);
    std::string error = receiver_.lastError();
    ImGui::TextUnformatted(error.c_str());
    ImGui::PopStyleColor();
  }
}

void AppWindow::drawMenuColumn() {
  source::IqSource* src = receiver_.activeSource();
  double center = src->centerFrequencyHz();
  double tuned = center + receiver_.vfoOffsetHz();
  ImGui::Text("Tuned  %.6f MHz", tuned / 1e6);
  ImGui::Text("Centre %.6f MHz", center / 1e6);
  ImGui::Text("Mode   %s", uiModeLabel(std::clamp(uiMode_, 0, kUiModeCount - 1)));
  ImGui::Text("Filter %.1f kHz", bandwidthHz_ / 1000.0);
  ImGui::Text("Rate   %.3f MS/s", src->sampleRateHz() / 1e6);
  float level = receiver_.signalDb();
  if (level > -199.0f)
    ImGui::Text("Level  %.1f dB", level);
  else
    ImGui::TextUnformatted("Level  -");
  statusLine(kErrorColour, sourceStatus_);
  statusLine(kWarningColour, audioStatus_);
  statusLine(kErrorColour, bandPlanError_);
  statusLine(kErrorColour, bookmarksError_);
}

void AppWindow::drawCenterView() {
  receiver_.takeSpectrum(spectrumFrame_);
  ImVec2 origin = ImGui::GetCursorScreenPos();
  ImVec2 avail = ImGui::GetContentRegionAvail();
  float split = std::clamp(splitRatio_, 0.1f, 0.9f);
  drawSpectrumLine(origin.x, origin.y, avail.x, std::floor(avail.y * split));
}

// The newest spectrum row as a line over the full captured band, lowest frequency on the left,
// dbMin..dbMax from bottom to top. Each pixel column shows the strongest bin that falls into it
// so that narrow carriers stay visible when bins outnumber pixels.
void AppWindow::drawSpectrumLine(float x, float y, float width, float height) {
  if (width < 2.0f || height < 2.0f) return;
  ImDrawList* draw = ImGui::GetWindowDrawList();
  // No filled background: the cleared frame shows through. Under a software renderer a filled
  // rectangle this size costs more than the rest of the window together.
  draw->AddRect(ImVec2(x, y), ImVec2(x + width, y + height), IM_COL32(40, 44, 56, 255));
  float range = dbMax_ - dbMin_;
  if (!(range > 0.0f)) range = 1.0f;
  for (float db = std::ceil(dbMin_ / 10.0f) * 10.0f; db <= dbMax_; db += 10.0f) {
    float gy = y + height * (1.0f - (db - dbMin_) / range);
    draw->AddLine(ImVec2(x, gy), ImVec2(x + width, gy), IM_COL32(40, 44, 56, 255));
  }
  const std::vector<float>& bins = spectrumFrame_.binsDb;
  if (bins.empty()) return;
  int columns = static_cast<int>(width);
  columnPeaks_.assign(static_cast<size_t>(columns), -1e30f);
  size_t n = bins.size();
  for (size_t k = 0; k < n; ++k) {
    int col = static_cast<int>((static_cast<double>(k) + 0.5) * columns / static_cast<double>(n));
    col = std::clamp(col, 0, columns - 1);
    columnPeaks_[static_cast<size_t>(col)] = std::max(columnPeaks_[static_cast<size_t>(col)], bins[k]);
  }
  // Columns between bins (more pixels than bins) take the value on their left.
  for (int c = 1; c < columns; ++c)
    if (columnPeaks_[static_cast<size_t>(c)] < -1e29f)
      columnPeaks_[static_cast<size_t>(c)] = columnPeaks_[static_cast<size_t>(c - 1)];
  ImVec2 points[4096];
  int count = std::min(columns, 4096);
  for (int c = 0; c < count; ++c) {
    float v = std::clamp((columnPeaks_[static_cast<size_t>(c)] - dbMin_) / range, 0.0f, 1.0f);
    // Pixel centres keep the 1-pixel line crisp and inside the plot, also at the bottom edge.
    float py = std::floor(y + (height - 1.0f) * (1.0f - v)) + 0.5f;
    points[c] = ImVec2(x + static_cast<float>(c) + 0.5f, py);
  }
  draw->AddPolyline(points, count, IM_COL32(255, 214, 80, 255), ImDrawFlags_None, 1.0f);
}

}  // namespace selvane::gui
