#pragma once
// Product identity shown in the window title, by --version, in update checks and usage reports.

namespace selvane::app {

inline const char* productName() { return "Orbalt"; }
inline const char* productVersion() { return "0.59.0"; }

}  // namespace selvane::app
