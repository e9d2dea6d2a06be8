/*
 * Picks the fade and drop ages by kind, then returns hidden, fully opaque, or linearly faded.
 */
#include "core/target_freshness.h"

namespace selvane::core {

Freshness isTargetFresh(uint64_t ageMs, int kind) {
  uint64_t fade = 1800000, drop = 3600000;
  switch (kind) {
    case 1: fade = 30000; drop = 60000; break;
    case 2: fade = 300000; drop = 600000; break;
    case 4: fade = 120000; drop = 600000; break;
    default: break;
  }
  if (ageMs >= drop) return {false, 0.0f};
  if (ageMs < fade) return {true, 1.0f};
  // Example: kind 1 at 45000 ms is halfway from 30000 to 60000, which gives alpha 1 - 0.5 x 0.7 =
  // 0.65.
  const double faded = double(ageMs - fade) / double(drop - fade) * double(0.7f);
  return {true, static_cast<float>(1.0 - faded)};
}

}  // namespace selvane::core
