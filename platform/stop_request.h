#pragma once
// Lets a terminal's Ctrl+C, a logout or `kill` end the program the same way as closing its
// window, so the settings are still saved on the way out.

namespace selvane::platform {

// Installs handlers for SIGINT, SIGTERM and SIGHUP that only record the request.
void installStopRequestHandlers();

// True once one of those signals arrived.
bool stopRequested();

}  // namespace selvane::platform
