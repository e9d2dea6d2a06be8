// The centre of the window: spectrum plot, band-plan strip, frequency axis, splitter and
// waterfall, and the mouse rules that tune, drag the passband, zoom and pan.
#include <imgui.h>

#include <algorithm>
#include <cmath>

#include "gui/app_window.h"
#include "gui/center_view_math.h"
#include "gui/spectrum_math.h"
#include "gui/tuning_math.h"
#include "gui/ui_modes.h"

namespace selvane::gui {
namespace {

// Points of the spectrum row and columns of the waterfall texture.
constexpr int kViewPoints = 1024;
constexpr float kAxisHeight = 18.0f;
constexpr float kSplitterHeight = 6.0f;
constexpr ImU32 kPlotBackground = IM_COL32(8, 10, 14, 255);
constexpr ImU32 kTunedLine = IM_COL32(255, 170, 60, 200);

}  // namespace

void AppWindow::drawCenterView() {
  // The waterfall advances at most one row per frame, whether or not the view is drawn.
  const std::vector<float>& bins = spectrumFrame_.binsDb;
  if (receiver_.takeSpectrum(spectrumFrame_) && waterfall_)
    waterfall_->pushLine(bins.data(), static_cast<int>(bins.size()), dbMin_, dbMax_);

  source::IqSource* src = receiver_.activeSource();
  const double centre = src->centerFrequencyHz();
  const double rate = receiver_.sampleRateHz();
  view_.setRange(centre, rate);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float total = avail.y - kAxisHeight - kSplitterHeight;
  const float w = avail.x;
  if (total < 40.0f || w < 40.0f) {
    layoutProbe_.endFrame();
    return;
  }
  const float split = std::clamp(std::isfinite(splitRatio_) ? splitRatio_ : 0.4f, 0.1f, 0.9f);
  const float specH = std::floor(total * split);
  const float wfH = total - specH;
  // The plots, axis and splitter sit edge to edge, so the layout adds up to the available height.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));

  ImGuiIO& io = ImGui::GetIO();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const auto [first, last] = view_.toPixels(kViewPoints);

  const ImVec2 plot = ImGui::GetCursorScreenPos();
  spectrumPlot_->draw(bins.data(), static_cast<int>(bins.size()), first, last, w, specH);
  const bool specHovered = ImGui::IsItemHovered();
  layoutProbe_.noteLastItem("spectrum");

  if (bandPlanOverlay_) drawBandPlanStrip(plot.x, plot.y, w, specH);

  double tickHz[128];
  char tickLabels[128][16];
  const int tickCount = view_.ticks(w, tickHz, tickLabels, 128);
  for (int i = 0; i < tickCount; ++i) {
    const float x = plot.x + static_cast<float>(view_.fractionOf(tickHz[i])) * w;
    dl->AddLine(ImVec2(x, plot.y), ImVec2(x, plot.y + specH), IM_COL32(255, 255, 255, 18));
  }

  // Passband and mouse position as fractions of the visible width.
  const double mouseFraction = (io.MousePos.x - plot.x) / w;
  const double mouseHz = view_.frequencyAt(mouseFraction);
  const bool snap = !io.KeyShift;
  double tuned = centre + receiver_.vfoOffsetHz();
  PassbandFractions passband{view_.fractionOf(tuned - bandwidthHz_ * 0.5),
                             view_.fractionOf(tuned + bandwidthHz_ * 0.5), false};

  if (dragMode_ == 0 && specHovered) {
    const int hit = passbandHitTest(mouseFraction, passband.low, passband.high, 6.0 / w);
    if (hit == 2 || hit == 3)
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (hit == 1)
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      // The first click of a double-click outside the passband has already tuned there, so the
      // passband may now lie under the mouse: the second click still resets the view.
      const bool doubleClick = ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
      if (doubleClick && (hit == 0 || lastClickTuned_)) {
        if (hit == 0) setTunedFrequency(mouseHz, snap);
        view_.resetView();
        lastClickTuned_ = false;
      } else if (hit != 0) {
        dragMode_ = hit;
        dragGrabHz_ = mouseHz - tuned;
        lastClickTuned_ = false;
      } else {
        setTunedFrequency(mouseHz, snap);
        lastClickTuned_ = true;
      }
    }
  }

  if (dragMode_ != 0) {
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      dragMode_ = 0;
    } else if (dragMode_ == 1) {
      double target = mouseHz - dragGrabHz_;
      if (snap) target = snapToStep(target, modeSnapStepHz(uiMode_));
      const double offset = clampedVfoOffset(target, centre, rate, bandwidthHz_);
      receiver_.setVfoOffsetHz(offset);
      vfoKHz_ = static_cast<float>(offset / 1000.0);
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    } else {
      const double bw = edgeDragBandwidthHz(mouseHz, tuned, receiver_.channelRateHz());
      bandwidthHz_ = bw;
      receiver_.setBandwidthHz(bw);
      // Keep the combo on the nearest listed choice.
      bandwidthIndex_ = nearestIndex(kBandwidthValuesHz, kBandwidthChoiceCount, bw);
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    if (dragMode_ != 0) {
      tuned = centre + receiver_.vfoOffsetHz();
      passband = {view_.fractionOf(tuned - bandwidthHz_ * 0.5), view_.fractionOf(tuned + bandwidthHz_ * 0.5), true};
    }
  }
  spectrumPlot_->drawPassband(passband, w, specH);

  // Frequency axis.
  const ImVec2 axis = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(axis, ImVec2(axis.x + w, axis.y + kAxisHeight), kPlotBackground);
  dl->PushClipRect(axis, ImVec2(axis.x + w, axis.y + kAxisHeight), true);
  for (int i = 0; i < tickCount; ++i) {
    const float x = axis.x + static_cast<float>(view_.fractionOf(tickHz[i])) * w;
    dl->AddLine(ImVec2(x, axis.y), ImVec2(x, axis.y + 4.0f), IM_COL32(255, 255, 255, 140));
    const float labelW = ImGui::CalcTextSize(tickLabels[i]).x;
    dl->AddText(ImVec2(axisLabelX(x, labelW, axis.x, w), axis.y + 4.0f), IM_COL32(255, 255, 255, 110),
                tickLabels[i]);
  }
  dl->PopClipRect();
  ImGui::Dummy(ImVec2(w, kAxisHeight));

  // Splitter between the plots.
  ImGui::InvisibleButton("##vsplitter", ImVec2(w, kSplitterHeight));
  const bool splitActive = ImGui::IsItemActive(), splitHovered = ImGui::IsItemHovered();
  if (splitActive) splitRatio_ = std::clamp(split + io.MouseDelta.y / total, 0.1f, 0.9f);
  if (splitActive || splitHovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                    ImGui::GetColorU32(splitActive    ? ImGuiCol_SeparatorActive
                                       : splitHovered ? ImGuiCol_SeparatorHovered
                                                      : ImGuiCol_Separator));

  // Waterfall.
  const ImVec2 fall = ImGui::GetCursorScreenPos();
  if (waterfall_)
    waterfall_->render(w, wfH, static_cast<float>((first + 0.5) / kViewPoints),
                       static_cast<float>((last + 0.5) / kViewPoints));
  else
    ImGui::Dummy(ImVec2(w, wfH));
  const bool fallHovered = ImGui::IsItemHovered();
  layoutProbe_.noteLastItem("waterfall");
  if (tuned >= view_.visibleLow && tuned <= view_.visibleHigh) {
    const float x = fall.x + static_cast<float>(view_.fractionOf(tuned)) * w;
    dl->AddLine(ImVec2(x, fall.y), ImVec2(x, fall.y + wfH), kTunedLine);
  }

  if (waterfallPanning_) {
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      waterfallPanning_ = false;
      if (!waterfallMoved_) setTunedFrequency(mouseHz, snap);
    } else {
      if (!waterfallMoved_ && movedBeyondTap(waterfallPressX_, waterfallPressY_, io.MousePos.x, io.MousePos.y))
        waterfallMoved_ = true;
      if (waterfallMoved_) view_.panBy(-io.MouseDelta.x / w);
    }
  } else if (fallHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    waterfallPanning_ = true;
    waterfallMoved_ = false;
    waterfallPressX_ = io.MousePos.x;
    waterfallPressY_ = io.MousePos.y;
  }
  if (fallHovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) view_.resetView();

  if ((specHovered || fallHovered) && io.MouseWheel != 0.0f)
    view_.zoomAt(mouseFraction, std::pow(1.3, static_cast<double>(io.MouseWheel)));

  ImGui::PopStyleVar();
  layoutProbe_.endFrame();
}

void AppWindow::drawBandPlanStrip(float x, float y, float w, float h) {
  if (bandPlan_.segments.empty()) return;
  const std::vector<BandStripItem> items =
      layoutBandStrip(bandPlan_, view_.visibleLow, view_.visibleHigh, x, w,
                      [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; });
  if (items.empty()) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  const float bar = std::min(h / 4.0f, 6.0f);
  for (const BandStripItem& item : items) {
    const ImU32 colour = planColourToImGui(item.colour);
    const ImU32 edge = planColourToImGui(item.colour, 0.55f);
    dl->AddRectFilled(ImVec2(item.x0, y), ImVec2(item.x1, y + bar), colour);
    dl->AddLine(ImVec2(item.x0, y), ImVec2(item.x0, y + h), edge);
    dl->AddLine(ImVec2(item.x1, y), ImVec2(item.x1, y + h), edge);
    if (item.showName)
      dl->AddText(ImVec2(item.x0 + 3.0f, y + bar + 1.0f), IM_COL32(235, 235, 235, 200), item.name->c_str());
  }
  dl->PopClipRect();
}

}  // namespace selvane::gui
