/*
 * Decides once whether the web settings can be used and, if so, which host to bind and whether
 * browsers must sign in. Addresses are judged by their text alone, with dotted quads parsed
 * strictly. validateWebAccess runs its checks in a fixed order (enabled, address, port, password
 * record, off-machine password) and returns at the first failure with a code of 1 to 6 and a
 * message. On success it fills bindHost, reachableOffMachine and authRequired and sets the code to
 * 0.
 */
#include "net/web_access.h"

#include "net/web_password.h"

namespace selvane::net {

// Empty parts are kept: "1..2" gives {"1", "", "2"}, a trailing dot gives an empty last part, and
// "" gives {""}.
std::vector<std::string> splitOnDots(const std::string& text) {
  std::vector<std::string> parts;
  std::size_t start = 0;
  for (;;) {
    const std::size_t dot = text.find('.', start);
    if (dot == std::string::npos) {
      parts.push_back(text.substr(start));
      return parts;
    }
    parts.push_back(text.substr(start, dot - start));
    start = dot + 1;
  }
}

bool parseIpv4(const std::string& text, int& firstOctet) {
  const auto parts = splitOnDots(text);
  if (parts.size() != 4) return false;
  int first = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const std::string& p = parts[i];
    if (p.empty() || p.size() > 3) return false;
    // "0" alone passes, but "01" is refused.
    if (p.size() > 1 && p[0] == '0') return false;
    int value = 0;
    for (char c : p) {
      if (c < '0' || c > '9') return false;
      value = value * 10 + (c - '0');
    }
    // At most three digits, so the value is never above 999 and cannot overflow; 256 is refused
    // here.
    if (value > 255) return false;
    if (i == 0) first = value;
  }
  // firstOctet is written only when the whole text is accepted.
  firstOctet = first;
  return true;
}

bool isAllInterfacesAddress(const std::string& text) {
  return text.empty() || text == "0.0.0.0" || text == "::";
}

bool isLoopbackAddress(const std::string& text) {
  if (text == "localhost" || text == "::1") return true;
  int first = 0;
  return parseIpv4(text, first) && first == 127;
}

bool isBindableAddress(const std::string& text) {
  // No host name other than localhost is accepted, and any well-formed IPv4 passes whether or not
  // it belongs to this machine.
  if (isAllInterfacesAddress(text) || text == "localhost" || text == "::1") return true;
  int first = 0;
  return parseIpv4(text, first);
}

bool isLoopbackHostHeader(const std::string& host) {
  std::string name = host;
  // Bracketed form, as in "[::1]:8073": after ']' there must be nothing, or ':' followed by at
  // least one digit.
  if (!name.empty() && name[0] == '[') {
    const std::size_t close = name.find(']');
    if (close == std::string::npos) return false;
    const std::string rest = name.substr(close + 1);
    name = name.substr(0, close + 1);
    if (!rest.empty()) {
      if (rest[0] != ':' || rest.size() < 2) return false;
      for (std::size_t i = 1; i < rest.size(); ++i)
        if (rest[i] < '0' || rest[i] > '9') return false;
    }
    return name == "[::1]";
  }
  // An unbracketed "::1" splits at its first colon, leaving ":1" as the port, which fails the
  // digit test.
  const std::size_t colon = name.find(':');
  if (colon != std::string::npos) {
    const std::string port = name.substr(colon + 1);
    if (port.empty()) return false;
    for (char c : port)
      if (c < '0' || c > '9') return false;
    name = name.substr(0, colon);
  }
  if (name == "localhost") return true;
  int first = 0;
  return parseIpv4(name, first) && first == 127;
}

WebAccessCheck validateWebAccess(const WebServerConfig& config) {
  WebAccessCheck check;
  if (!config.enabled) {
    check.code = 1;
    check.message = "web access is switched off";
    return check;
  }
  if (!isBindableAddress(config.bindAddress)) {
    check.code = 2;
    check.message = "\"" + config.bindAddress +
                    "\" is not an address this can bind: use 127.0.0.1 for this machine only, "
                    "0.0.0.0 for every network interface, or the literal address of one interface";
    return check;
  }
  if (config.port < kMinWebPort || config.port > kMaxWebPort) {
    check.code = 3;
    check.message = "port " + std::to_string(config.port) + " is outside the allowed range " +
                    std::to_string(kMinWebPort) + "-" + std::to_string(kMaxWebPort);
    return check;
  }
  std::string bindHost = config.bindAddress;
  if (bindHost == "localhost") bindHost = "127.0.0.1";
  if (bindHost.empty()) bindHost = "0.0.0.0";
  const bool loopback = isLoopbackAddress(config.bindAddress);

  bool recordParsed = false;
  std::string parseError;
  if (!config.passwordRecord.empty()) {
    PasswordRecord record;
    recordParsed = parsePasswordRecord(config.passwordRecord, record, parseError);
    // The record is parsed first, but an empty user name is reported (code 4) before an unreadable
    // record (code 6).
    if (config.username.empty()) {
      check.code = 4;
      check.message = "a password is set but the user name is empty";
      return check;
    }
    if (!recordParsed) {
      check.code = 6;
      check.message = "the stored password cannot be read (" + parseError +
                      "); set it again before turning web access on";
      return check;
    }
  }
  if (!loopback && config.passwordRecord.empty()) {
    check.code = 5;
    check.message = "set a password before allowing access from other machines \xE2\x80\x94 binding " +
                    bindHost + " would let anyone on the network tune and listen through this receiver";
    return check;
  }
  check.code = 0;
  check.bindHost = bindHost;
  check.reachableOffMachine = !loopback;
  // Reaching here off-machine means a readable password exists, so sign-in is required; on
  // loopback it is required only when a readable password is set.
  check.authRequired = !loopback || recordParsed;
  return check;
}

}  // namespace selvane::net
