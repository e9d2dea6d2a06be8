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
// Both heights are taken off the available height before the rest is split between spectrum and
// waterfall.
constexpr float kAxisHeight = 18.0f;
constexpr float kSplitterHeight = 6.0f;
constexpr ImU32 kPlotBackground = IM_COL32(8, 10, 14, 255);
constexpr ImU32 kTunedLine = IM_COL32(255, 170, 60, 200);

}  // namespace

void AppWindow::drawCenterView() {
  // The waterfall advances at most one row per frame, whether or not the view is drawn.
  const std::vector<float>& bins = centre_.spectrumFrame.binsDb;
  // bins is a reference into spectrumFrame, so after takeSpectrum fills the frame it already holds
  // the new row; a row is pushed only when a new frame arrived and the waterfall exists.
  if (receiver_.takeSpectrum(centre_.spectrumFrame) && centre_.waterfall)
    centre_.waterfall->pushLine(bins.data(), static_cast<int>(bins.size()), display_.dbMin, display_.dbMax);

  source::IqSource* src = receiver_.activeSource();
  const double centre = src->centerFrequencyHz();
  const double rate = receiver_.sampleRateHz();
  // The view follows the source's centre and the chain's rate every frame, so a retune or a rate
  // change moves it at once.
  centre_.view.setRange(centre, rate);

  const ImVec2 avail = ImGui::GetContentRegionAvail();
  const float total = avail.y - kAxisHeight - kSplitterHeight;
  const float w = avail.x;
  // A region too small to draw still ends the layout probe's frame; the early return comes before
  // the style push, so nothing needs popping.
  if (total < 40.0f || w < 40.0f) {
    testRun_.layoutProbe.endFrame();
    return;
  }
  // A non-finite ratio falls back to 0.4 before clamping; with total = 500 and split = 0.4, specH
  // = 200 and wfH = 300.
  const float split = std::clamp(std::isfinite(display_.splitRatio) ? display_.splitRatio : 0.4f, 0.1f, 0.9f);
  const float specH = std::floor(total * split);
  const float wfH = total - specH;
  // The plots, axis and splitter sit edge to edge, so the layout adds up to the available height.
  ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0.0f));

  ImGuiIO& io = ImGui::GetIO();
  ImDrawList* dl = ImGui::GetWindowDrawList();
  // first and last index the visible span among the kViewPoints points; the spectrum and the
  // waterfall texture coordinates both use them.
  const auto [first, last] = centre_.view.toPixels(kViewPoints);

  const ImVec2 plot = ImGui::GetCursorScreenPos();
  // The band strip is placed before the plot is drawn, so that the dB labels keep clear of its
  // names; it is drawn over the plot.
  std::vector<BandStripItem> strip;
  // The strip needs text widths for its layout, so widths are measured with the current ImGui
  // font.
  if (display_.bandPlanOverlay && !display_.bandPlan.segments.empty())
    strip = layoutBandStrip(display_.bandPlan, centre_.view.visibleLow, centre_.view.visibleHigh, plot.x, w,
                            [](const std::string& s) { return ImGui::CalcTextSize(s.c_str()).x; });
  std::vector<LabelBox> bandNames;
  for (const BandStripItem& item : strip) {
    if (!item.showName) continue;
    const ImVec2 size = ImGui::CalcTextSize(item.name->c_str());
    bandNames.push_back(bandNameBox(item, plot.y, specH, size.x, size.y));
  }
  centre_.spectrumPlot->draw(bins.data(), static_cast<int>(bins.size()), first, last, w, specH, bandNames);
  // Read right after the plot is drawn, before any other item is added.
  const bool specHovered = ImGui::IsItemHovered();
  testRun_.layoutProbe.noteLastItem("spectrum");

  if (!strip.empty()) drawBandPlanStrip(strip, plot.x, plot.y, w, specH);

  double tickHz[128];
  char tickLabels[128][16];
  // At most 128 ticks fit the arrays; tickHz and tickLabels are reused for the axis below.
  const int tickCount = centre_.view.ticks(w, tickHz, tickLabels, 128);
  for (int i = 0; i < tickCount; ++i) {
    const float x = plot.x + static_cast<float>(centre_.view.fractionOf(tickHz[i])) * w;
    dl->AddLine(ImVec2(x, plot.y), ImVec2(x, plot.y + specH), IM_COL32(255, 255, 255, 18));
  }

  // Passband and mouse position as fractions of the visible width.
  const double mouseFraction = (io.MousePos.x - plot.x) / w;
  const double mouseHz = centre_.view.frequencyAt(mouseFraction);
  // Holding Shift turns off snapping to the mode's grid.
  const bool snap = !io.KeyShift;
  double tuned = centre + receiver_.vfoOffsetHz();
  PassbandFractions passband{centre_.view.fractionOf(tuned - radio_.bandwidthHz * 0.5),
                             centre_.view.fractionOf(tuned + radio_.bandwidthHz * 0.5), false};

  // Hit testing runs only while no drag is in progress; the 6-pixel tolerance becomes a fraction
  // of the width, e.g. 0.01 at w = 600.
  if (centre_.drag == PassbandPart::kOutside && specHovered) {
    const PassbandPart hit = passbandHitTest(mouseFraction, passband.low, passband.high, 6.0 / w);
    if (hit == PassbandPart::kLowEdge || hit == PassbandPart::kHighEdge)
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    else if (hit == PassbandPart::kInside)
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    if (ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
      const SpectrumPress press =
          spectrumPress(hit, ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left), centre_.lastClickTuned);
      if (press.tune) setTunedFrequency(mouseHz, snap);
      if (press.resetView) centre_.view.resetView();
      centre_.drag = press.grab;
      // dragGrabHz keeps the offset between mouse and tuned frequency, so dragging the inside
      // moves the passband without jumping its centre to the mouse.
      if (press.grab != PassbandPart::kOutside) centre_.dragGrabHz = mouseHz - tuned;
      centre_.lastClickTuned = press.lastClickTuned;
    }
  }

  if (centre_.drag != PassbandPart::kOutside) {
    // Releasing the button ends either kind of drag.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      centre_.drag = PassbandPart::kOutside;
    } else if (centre_.drag == PassbandPart::kInside) {
      setTunedFrequency(mouseHz - centre_.dragGrabHz, snap);
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeAll);
    } else {
      RadioChange change;
      // An edge drag changes only the bandwidth, through applyRadioChange, from the mouse's
      // position relative to the tuned frequency and the channel rate.
      change.bandwidthHz = edgeDragBandwidthHz(mouseHz, tuned, receiver_.channelRateHz());
      applyRadioChange(change);
      ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    }
    // The passband is recomputed from the new offset and bandwidth so this frame already shows the
    // drag, with its last field set while a drag is active.
    if (centre_.drag != PassbandPart::kOutside) {
      tuned = centre + receiver_.vfoOffsetHz();
      passband = {centre_.view.fractionOf(tuned - radio_.bandwidthHz * 0.5),
                  centre_.view.fractionOf(tuned + radio_.bandwidthHz * 0.5), true};
    }
  }
  centre_.spectrumPlot->drawPassband(passband, w, specH);

  // Frequency axis.
  const ImVec2 axis = ImGui::GetCursorScreenPos();
  dl->AddRectFilled(axis, ImVec2(axis.x + w, axis.y + kAxisHeight), kPlotBackground);
  // Tick marks and labels are clipped to the axis strip.
  dl->PushClipRect(axis, ImVec2(axis.x + w, axis.y + kAxisHeight), true);
  std::vector<LabelBox> axisLabels;
  for (int i = 0; i < tickCount; ++i) {
    const float x = axis.x + static_cast<float>(centre_.view.fractionOf(tickHz[i])) * w;
    dl->AddLine(ImVec2(x, axis.y), ImVec2(x, axis.y + 4.0f), IM_COL32(255, 255, 255, 140));
    const ImVec2 size = ImGui::CalcTextSize(tickLabels[i]);
    const float lx = axisLabelX(x, size.x, axis.x, w);
    axisLabels.push_back({lx, axis.y + 4.0f, lx + size.x, axis.y + 4.0f + size.y});
  }
  // Labels pushed inside the ends, or wider than their spacing, would run together.
  const std::vector<bool> keptAxisLabels = keptLabels(axisLabels, {}, kAxisLabelGap);
  // The boxes share indices with tickLabels, so only the labels keptLabels kept are drawn.
  for (int i = 0; i < tickCount; ++i)
    if (keptAxisLabels[size_t(i)])
      dl->AddText(ImVec2(axisLabels[size_t(i)].x0, axisLabels[size_t(i)].y0), IM_COL32(255, 255, 255, 110),
                  tickLabels[i]);
  dl->PopClipRect();
  // Draw-list calls do not move the cursor; the Dummy reserves the axis height in the layout.
  ImGui::Dummy(ImVec2(w, kAxisHeight));

  // Splitter between the plots.
  ImGui::InvisibleButton("##vsplitter", ImVec2(w, kSplitterHeight));
  const bool splitActive = ImGui::IsItemActive(), splitHovered = ImGui::IsItemHovered();
  // The ratio moves by the mouse delta over the total height: dragging 50 pixels down with total =
  // 500 adds 0.1.
  if (splitActive) display_.splitRatio = std::clamp(split + io.MouseDelta.y / total, 0.1f, 0.9f);
  if (splitActive || splitHovered) ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
  dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                    ImGui::GetColorU32(splitActive    ? ImGuiCol_SeparatorActive
                                       : splitHovered ? ImGuiCol_SeparatorHovered
                                                      : ImGuiCol_Separator));

  // Waterfall.
  const ImVec2 fall = ImGui::GetCursorScreenPos();
  // Texture coordinates point at the centres of the first and last points: first = 0 and last =
  // 1023 give about 0.0005 and 0.9995.
  if (centre_.waterfall)
    centre_.waterfall->render(w, wfH, static_cast<float>((first + 0.5) / kViewPoints),
                       static_cast<float>((last + 0.5) / kViewPoints));
  else
    ImGui::Dummy(ImVec2(w, wfH));
  const bool fallHovered = ImGui::IsItemHovered();
  testRun_.layoutProbe.noteLastItem("waterfall");
  // The tuned line is drawn only while the tuned frequency is inside the visible range.
  if (tuned >= centre_.view.visibleLow && tuned <= centre_.view.visibleHigh) {
    const float x = fall.x + static_cast<float>(centre_.view.fractionOf(tuned)) * w;
    dl->AddLine(ImVec2(x, fall.y), ImVec2(x, fall.y + wfH), kTunedLine);
  }

  // A press on the waterfall is a tap until the mouse moves beyond the tap distance; a tap tunes
  // to the mouse on release, a move pans by the negative mouse delta so the content follows the
  // mouse.
  if (centre_.waterfallPanning) {
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left)) {
      centre_.waterfallPanning = false;
      if (!centre_.waterfallMoved) setTunedFrequency(mouseHz, snap);
    } else {
      if (!centre_.waterfallMoved && movedBeyondTap(centre_.waterfallPressX, centre_.waterfallPressY, io.MousePos.x, io.MousePos.y))
        centre_.waterfallMoved = true;
      if (centre_.waterfallMoved) centre_.view.panBy(-io.MouseDelta.x / w);
    }
  } else if (fallHovered && ImGui::IsMouseClicked(ImGuiMouseButton_Left)) {
    centre_.waterfallPanning = true;
    centre_.waterfallMoved = false;
    centre_.waterfallPressX = io.MousePos.x;
    centre_.waterfallPressY = io.MousePos.y;
  }
  // A double-click on the waterfall resets the view, as it can on the spectrum.
  if (fallHovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left)) centre_.view.resetView();

  // Each wheel notch scales the view by 1.3 around the mouse position: one notch gives 1.3, one
  // notch the other way gives 1/1.3.
  if ((specHovered || fallHovered) && io.MouseWheel != 0.0f)
    centre_.view.zoomAt(mouseFraction, std::pow(1.3, static_cast<double>(io.MouseWheel)));

  // Matches the item-spacing push made once the layout was known to fit.
  ImGui::PopStyleVar();
  testRun_.layoutProbe.endFrame();
}

// Each band gets a coloured bar at the top, edge lines over the full plot height in a dimmer shade
// of its colour, and its name when the layout chose to show it, all clipped to the plot.
void AppWindow::drawBandPlanStrip(const std::vector<BandStripItem>& items, float x, float y, float w, float h) {
  ImDrawList* dl = ImGui::GetWindowDrawList();
  dl->PushClipRect(ImVec2(x, y), ImVec2(x + w, y + h), true);
  const float bar = bandStripBarHeight(h);
  for (const BandStripItem& item : items) {
    const ImU32 colour = planColourToImGui(item.colour);
    const ImU32 edge = planColourToImGui(item.colour, 0.55f);
    dl->AddRectFilled(ImVec2(item.x0, y), ImVec2(item.x1, y + bar), colour);
    dl->AddLine(ImVec2(item.x0, y), ImVec2(item.x0, y + h), edge);
    dl->AddLine(ImVec2(item.x1, y), ImVec2(item.x1, y + h), edge);
    if (item.showName) {
      // Sizes of zero are passed because only the box's top-left corner is used as the text
      // position.
      const LabelBox at = bandNameBox(item, y, h, 0.0f, 0.0f);
      dl->AddText(ImVec2(at.x0, at.y0), IM_COL32(235, 235, 235, 200), item.name->c_str());
    }
  }
  dl->PopClipRect();
}

}  // namespace selvane::gui
