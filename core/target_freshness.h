#pragma once
// Whether a reported target is still shown, and how faded, by its kind and age. The map, the
// target list, the status for the web page and the page itself all follow this one rule.
#include <cstdint>

namespace selvane::core {

struct Freshness {
  bool visible = false;
  float alpha = 0.0f;
};

// Fade start and drop age by kind (1 aircraft, 2 ship, 4 fourth class, anything else station).
// Opacity is 1 before the fade start and falls linearly to 0.3 at the drop age.
Freshness isTargetFresh(uint64_t ageMs, int kind);

}  // namespace selvane::core
