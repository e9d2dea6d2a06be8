#pragma once
// This machine's network addresses, for showing reachable URLs.
#include <string>
#include <vector>

namespace selvane::platform {

// Dotted IPv4 addresses of the interfaces that are up, in the system's order (loopback
// included). Empty when the list cannot be read.
std::vector<std::string> interfaceIpv4Addresses();

}  // namespace selvane::platform
