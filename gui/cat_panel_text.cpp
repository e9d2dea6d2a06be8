/*
 * Formats the CAT status line into a fixed buffer and keeps a typed port within the
 * kCatPortMin..kCatPortMax range.
 */
#include "gui/cat_panel_text.h"

#include <algorithm>
#include <cstdio>

#include "gui/remote_bridge.h"

namespace selvane::gui {

std::string catListeningLine(bool bindAll, int port, int clients, std::uint64_t commands) {
  char text[160];
  std::snprintf(text, sizeof text, "Listening on %s:%d \xE2\x80\x94 %d client(s), %llu command(s)",
                bindAll ? "0.0.0.0" : "127.0.0.1", port, clients,
                static_cast<unsigned long long>(commands));
  return text;
}

// Ports outside the range are moved to its nearest end, e.g. 80 becomes kCatPortMin.
int catPortWithinRange(int port) { return std::clamp(port, kCatPortMin, kCatPortMax); }

}  // namespace selvane::gui
