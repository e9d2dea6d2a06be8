#pragma once
// The built-in world coastline drawn when no basemap plugin supplies tiles: open polylines,
// each point longitude x 100 then latitude x 100.
#include <cstddef>
#include <cstdint>

namespace selvane::gui {

inline constexpr size_t kCoastlinePointCount = 5127;
inline constexpr size_t kCoastlineRunCount = 134;

extern const int16_t coastlinePoints[kCoastlinePointCount][2];
// {start index, point count}; contiguous, in drawing order.
extern const uint32_t coastlineRuns[kCoastlineRunCount][2];

}  // namespace selvane::gui
