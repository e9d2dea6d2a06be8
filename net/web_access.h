#pragma once
// Judges the web settings once before the server starts: the host to bind, whether browsers
// must sign in, whether other machines can reach the page, or why the settings are refused.
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::net {

struct WebServerConfig {
  bool enabled = false;
  std::string bindAddress = "127.0.0.1";
  std::int32_t port = 8073;
  std::string username = "admin";
  std::string passwordRecord;  // empty: no password set
};

struct WebAccessCheck {
  std::int32_t code = 1;  // 0 accepted; 1..6 refused
  std::string bindHost;
  bool authRequired = false;
  bool reachableOffMachine = false;
  std::string message;
};

inline constexpr std::int32_t kMinWebPort = 1024;
inline constexpr std::int32_t kMaxWebPort = 65535;

WebAccessCheck validateWebAccess(const WebServerConfig& config);

bool isBindableAddress(const std::string& text);
bool isLoopbackAddress(const std::string& text);
bool isAllInterfacesAddress(const std::string& text);
// A dotted quad of 1-3 digit parts without leading zeros, each at most 255.
bool parseIpv4(const std::string& text, int& firstOctet);
// Cuts at every '.', keeping empty parts.
std::vector<std::string> splitOnDots(const std::string& text);

// Host header names that mean this machine: localhost, [::1] or a 127.x.y.z address, with or
// without a port. A name a DNS server could point here (rebinding) is not one of them.
bool isLoopbackHostHeader(const std::string& host);

}  // namespace selvane::net
