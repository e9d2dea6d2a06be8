/*
 * Greedily decides, in input order, which labels to draw, so that none comes within gap of a kept
 * label or a blocked box.
 */
#include "gui/label_placement.h"

#include <cstddef>

namespace selvane::gui {

bool labelsCollide(const LabelBox& a, const LabelBox& b, float gap) {
  // Strict comparisons mean that boxes exactly gap apart do not collide: a.x1 10, gap 4 and b.x0
  // 14 pass.
  return a.x0 < b.x1 + gap && b.x0 < a.x1 + gap && a.y0 < b.y1 + gap && b.y0 < a.y1 + gap;
}

std::vector<bool> keptLabels(const std::vector<LabelBox>& labels, const std::vector<LabelBox>& blocked,
                             float gap) {
  std::vector<bool> kept(labels.size(), false);
  for (std::size_t i = 0; i < labels.size(); ++i) {
    bool clear = true;
    for (const LabelBox& b : blocked) clear = clear && !labelsCollide(labels[i], b, gap);
    for (std::size_t j = 0; j < i && clear; ++j) clear = !(kept[j] && labelsCollide(labels[i], labels[j], gap));
    kept[i] = clear;
  }
  return kept;
}

}  // namespace selvane::gui
