#pragma once
// Texts of the CAT control section.
#include <cstdint>
#include <string>

namespace selvane::gui {

// "Listening on 127.0.0.1:4532 — 1 client(s), 12 command(s)" (0.0.0.0 when reachable from
// other machines).
std::string catListeningLine(bool bindAll, int port, int clients, std::uint64_t commands);

// A typed port kept within 1024..65535.
int catPortWithinRange(int port);

}  // namespace selvane::gui
