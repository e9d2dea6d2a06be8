/*
 * Draws the spectrum plot with ImGui: a background, grid lines every 10 dB with labels kept clear
 * of given boxes, and the trace of the bins over the fractional range first..last. draw records
 * the plot's screen origin, which drawPassband needs, so draw must come first; drawPassband does
 * nothing until an origin exists. buildTrace turns bins into polyline points in the reused points_
 * buffer.
 */
#include "gui/spectrum_plot.h"

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "gui/spectrum_math.h"

namespace selvane::gui {
namespace {

// Least room around a dB label: the labels stack closely, so a little keeps them legible.
constexpr float kDbLabelGap = 2.0f;

}  // namespace

void buildTrace(const float* bins, int count, double first, double last, float left, float top,
                float width, float height, float dbMin, float dbMax, std::vector<ImVec2>& out) {
  out.clear();
  // No bins, an empty range or NaN bounds leave out empty.
  if (!bins || count <= 0 || !(first < last)) return;
  // The range is clamped to existing bins while x still maps from first, so parts of the view
  // beyond the data stay blank.
  const double start = std::max(first, 0.0);
  const double end = std::min(last, static_cast<double>(count - 1));
  if (!(end > start)) return;
  const double scale = width / (last - first);
  const float bottom = top + height;
  auto point = [&](double position, float value) {
    return ImVec2(static_cast<float>(left + (position - first) * scale),
                  dbToY(value, dbMin, dbMax, top, bottom));
  };
  out.reserve(static_cast<size_t>(end - start) + 3);
  // Ends are interpolated at fractional positions and inner points taken at whole bins: first 1.5,
  // last 4.2 gives 1.5, 2, 3, 4, 4.2.
  out.push_back(point(start, binValueAt(bins, count, start)));
  for (int i = static_cast<int>(std::floor(start)) + 1; i < end; ++i) out.push_back(point(i, bins[i]));
  out.push_back(point(end, binValueAt(bins, count, end)));
}

void SpectrumPlot::draw(const float* bins, int count, double first, double last, float w, float h,
                        const std::vector<LabelBox>& keepClear) {
  if (w < 1 || h < 1) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p0 = ImGui::GetCursorScreenPos();
  const ImVec2 p1(p0.x + w, p0.y + h);
  origin_ = p0;
  hasOrigin_ = true;
  dl->AddRectFilled(p0, p1, IM_COL32(8, 10, 14, 255));
  dl->PushClipRect(p0, p1, true);

  if (dbMax_ >= dbMin_) {
    // Grid values are the multiples of 10 inside the range: -95..-12 dB gives -90 through -20.
    const float lo = std::ceil(dbMin_ / 10.0f) * 10.0f;
    const float hi = std::floor(dbMax_ / 10.0f) * 10.0f;
    dbLabelBoxes_.clear();
    dbLabelValues_.clear();
    char label[32];
    int lines = 0;
    // At most 64 lines, whatever the range.
    for (float db = lo; db <= hi && lines < 64; db += 10.0f, ++lines) {
      const float y = dbToY(db, dbMin_, dbMax_, p0.y, p1.y);
      dl->AddLine(ImVec2(p0.x, y), ImVec2(p1.x, y), IM_COL32(255, 255, 255, 26));
      std::snprintf(label, sizeof label, "%.0f", db);
      const ImVec2 size = ImGui::CalcTextSize(label);
      dbLabelBoxes_.push_back({p0.x + 4, y + 2, p0.x + 4 + size.x, y + 2 + size.y});
      dbLabelValues_.push_back(db);
    }
    // Only labels flagged in kept are drawn, with kDbLabelGap passed as the least room around
    // each.
    const std::vector<bool> kept = keptLabels(dbLabelBoxes_, keepClear, kDbLabelGap);
    for (size_t i = 0; i < kept.size(); ++i) {
      if (!kept[i]) continue;
      std::snprintf(label, sizeof label, "%.0f", dbLabelValues_[i]);
      dl->AddText(ImVec2(dbLabelBoxes_[i].x0, dbLabelBoxes_[i].y0), IM_COL32(255, 255, 255, 110), label);
    }
  }

  const ImU32 traceColour = IM_COL32(94, 189, 255, 255);
  // With first equal to last, a flat line at that single position's value is drawn instead of a
  // trace.
  if (bins && count > 0 && first <= last) {
    if (first < last) {
      buildTrace(bins, count, first, last, p0.x, p0.y, w, h, dbMin_, dbMax_, points_);
      if (points_.size() >= 2)
        dl->AddPolyline(points_.data(), static_cast<int>(points_.size()), traceColour, ImDrawFlags_None, 1.5f);
    } else {
      const float y = dbToY(binValueAt(bins, count, first), dbMin_, dbMax_, p0.y, p1.y);
      dl->AddLine(ImVec2(p0.x, y), ImVec2(p1.x, y), traceColour, 1.5f);
    }
  }

  dl->PopClipRect();
  // Reserves the plot's area so the window's layout moves past it.
  ImGui::Dummy(ImVec2(w, h));
}

void SpectrumPlot::drawPassband(const PassbandFractions& pb, float w, float h) {
  if (w < 1 || h < 1 || !hasOrigin_) return;
  // A band wholly left or right of the view draws nothing; otherwise its edges are clamped to the
  // view.
  if ((pb.low < 0 && pb.high < 0) || (pb.low > 1 && pb.high > 1)) return;
  ImDrawList* dl = ImGui::GetWindowDrawList();
  const ImVec2 p0 = origin_;
  const ImVec2 p1(p0.x + w, p0.y + h);
  dl->PushClipRect(p0, p1, true);
  const float x0 = p0.x + static_cast<float>(std::max(0.0, pb.low)) * w;
  const float x1 = p0.x + static_cast<float>(std::min(1.0, pb.high)) * w;
  dl->AddRectFilled(ImVec2(x0, p0.y), ImVec2(x1, p1.y), IM_COL32(255, 255, 255, pb.dragging ? 52 : 28));
  dl->AddLine(ImVec2(x0, p0.y), ImVec2(x0, p1.y), IM_COL32(255, 255, 255, 140));
  dl->AddLine(ImVec2(x1, p0.y), ImVec2(x1, p1.y), IM_COL32(255, 255, 255, 140));
  const float mid = 0.5f * (x0 + x1);
  // The centre line sits midway between the clamped edges, so a band partly off the view marks the
  // middle of its visible part.
  dl->AddLine(ImVec2(mid, p0.y), ImVec2(mid, p1.y), IM_COL32(255, 170, 60, 200));
  dl->PopClipRect();
}

}  // namespace selvane::gui
