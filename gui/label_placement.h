#pragma once
// Which of a row or column of text labels are drawn, so that none runs into another or into a
// text already placed there (such as a band-plan name).
#include <vector>

namespace selvane::gui {

// Screen rectangle of a text, x0 <= x1 and y0 <= y1.
struct LabelBox {
  float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// True when the boxes come closer than gap pixels both across and down (gap 0: they share area).
bool labelsCollide(const LabelBox& a, const LabelBox& b, float gap);

// The labels taken in order: each is kept unless it collides (within gap) with a label kept
// before it or with any of the blocked boxes. One flag per label.
std::vector<bool> keptLabels(const std::vector<LabelBox>& labels, const std::vector<LabelBox>& blocked,
                             float gap);

}  // namespace selvane::gui
