#pragma once
// Whether this process can create files in a folder, found by creating one.
#include <string>

namespace selvane::platform {

// Creates the file ".orbalt-write-probe.<pid>" in dir exclusively (never following or reusing a
// link or file of that name: a stale one is removed first), writes one byte, and removes it
// again. True when the byte was written and the file closed cleanly.
bool probeWritableFolder(const std::string& dir);

}  // namespace selvane::platform
