/*
 * Parses and checks https URLs, judges redirect targets and runs GET requests through the platform
 * HTTPS client, one exchange per loop turn. httpsGet cracks the URL, then for each hop installs
 * two handlers. The head handler chooses between a redirect, a refusal and reading the body. The
 * body handler counts bytes against the limit, feeds the sink and updates progress. A failure
 * recorded by a handler takes precedence over the client's outcome, and a checked redirect
 * replaces the target and loops.
 */
#include "core/https_get.h"

#include <algorithm>
#include <string_view>

#include "core/digest.h"
#include "platform/https_client.h"

namespace selvane::core {

namespace {

constexpr std::size_t kMaxHostLength = 255;
constexpr std::size_t kMaxPathLength = 2047;   // the path, and separately the query
// A Content-Length value longer than this is treated as not announced.
constexpr std::size_t kMaxContentLengthText = 63;

bool startsWithIgnoreCase(std::string_view text, std::string_view prefix) {
  return text.size() >= prefix.size() && equalsIgnoreCase(text.substr(0, prefix.size()), prefix);
}

bool isAsciiAlnum(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
}

bool validSchemeName(std::string_view s) {
  if (s.empty() || !((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  return std::all_of(s.begin(), s.end(),
                     [](char c) { return isAsciiAlnum(c) || c == '+' || c == '-' || c == '.'; });
}

// A registered name (letters, digits, "-", ".", "_" and non-ASCII bytes for international
// names) or a bracketed IPv6 literal.
bool validHost(std::string_view host) {
  // The only caller rejects an empty host first, so front() has a character to read; "[]" fails
  // the size check.
  if (host.front() == '[') {
    if (host.size() < 3 || host.back() != ']') return false;
    // Only hex digits, ":" and "." may appear inside the brackets, so a "%" zone suffix is
    // rejected.
    return std::all_of(host.begin() + 1, host.end() - 1, [](char c) {
      return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F') ||
             c == ':' || c == '.';
    });
  }
  return std::all_of(host.begin(), host.end(), [](char c) {
    return isAsciiAlnum(c) || c == '-' || c == '.' || c == '_' ||
           static_cast<unsigned char>(c) >= 0x80;
  });
}

// The announced body length: decimal digits only and within 64 bits, else 0 (not announced).
std::uint64_t announcedLength(const platform::HttpsResponseHead& head) {
  if (!head.hasContentLength) return 0;
  const std::string& text = head.contentLength;
  // Zero also stands for "not announced", so a Content-Length of 0 turns off the early limit check
  // and progress.
  if (text.empty() || text.size() > kMaxContentLengthText) return 0;
  std::uint64_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return 0;
    const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Stops before value * 10 + digit could pass UINT64_MAX; "18446744073709551616" gives 0.
    if (value > (UINT64_MAX - digit) / 10) return 0;
    value = value * 10 + digit;
  }
  return value;
}

const char* stagePrefix(platform::HttpsStage stage) {
  switch (stage) {
    case platform::HttpsStage::Setup:
      return "cannot create the request";
    case platform::HttpsStage::Connect:
      return "cannot connect";
    case platform::HttpsStage::Send:
      return "the request could not be sent";
    case platform::HttpsStage::Receive:
      return "no usable response";
    case platform::HttpsStage::Reply:
      return "the server sent a malformed reply";
    case platform::HttpsStage::Body:
    // Body and None fall through to the generic "the transfer failed".
    case platform::HttpsStage::None:
      break;
  }
  return "the transfer failed";
}

}  // namespace

std::string httpsFailureText(const platform::HttpsOutcome& outcome) {
  if (outcome.cancelled) return "cancelled";
  return std::string(stagePrefix(outcome.stage)) + ": " + outcome.message;
}

bool isHttpsUrl(const std::string& text) {
  return text.size() > 8 && startsWithIgnoreCase(text, "https://");
}

bool crackHttpsUrl(const std::string& url, UrlParts& parts, std::string& error) {
  if (url.empty()) {
    error = "empty URL";
    return false;
  }
  auto unparsable = [&](const char* reason) {
    error = "cannot parse URL \"" + url + "\": " + reason;
    return false;
  };
  const std::size_t schemeEnd = url.find("://");
  if (schemeEnd == std::string::npos || !validSchemeName(std::string_view(url).substr(0, schemeEnd)))
    return unparsable("the URL has no scheme");
  if (!equalsIgnoreCase(std::string_view(url).substr(0, schemeEnd), "https")) {
    error = "refusing a non-https URL: \"" + url + "\"";
    return false;
  }
  const std::string_view rest = std::string_view(url).substr(schemeEnd + 3);
  // The authority runs to the first "/", "?" or "#", or to the end when none occurs.
  const std::size_t authorityEnd = std::min(rest.find_first_of("/?#"), rest.size());
  const std::string_view authority = rest.substr(0, authorityEnd);
  if (authority.find('@') != std::string_view::npos)
    return unparsable("user names and passwords are not accepted");

  std::string_view host = authority;
  std::string_view port;
  bool hasPort = false;
  // A bracketed host may contain colons, so the port is looked for only after "]"; "[::1]x" fails.
  if (!authority.empty() && authority.front() == '[') {
    const std::size_t close = authority.find(']');
    if (close == std::string_view::npos) return unparsable("the host name is not valid");
    host = authority.substr(0, close + 1);
    const std::string_view after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after.front() != ':') return unparsable("the host name is not valid");
      hasPort = true;
      port = after.substr(1);
    }
  } else if (const std::size_t colon = authority.find(':'); colon != std::string_view::npos) {
    host = authority.substr(0, colon);
    hasPort = true;
    port = authority.substr(colon + 1);
  }
  if (host.empty()) {
    error = "URL has no host: \"" + url + "\"";
    return false;
  }
  if (host.size() > kMaxHostLength) return unparsable("the host name is too long");
  if (!validHost(host)) return unparsable("the host name is not valid");

  std::uint32_t portValue = 443;
  if (hasPort && !port.empty()) {
    // At most five digits keeps the value within uint32_t before the range test; "65536" and "0"
    // are refused.
    if (port.size() > 5 ||
        !std::all_of(port.begin(), port.end(), [](char c) { return c >= '0' && c <= '9'; }))
      return unparsable("the port is not valid");
    portValue = 0;
    for (char c : port) portValue = portValue * 10 + static_cast<std::uint32_t>(c - '0');
    if (portValue == 0 || portValue > 65535) return unparsable("the port is not valid");
  }

  const std::string_view target = rest.substr(authorityEnd);
  const std::size_t extraStart = std::min(target.find_first_of("?#"), target.size());
  const std::string_view path = target.substr(0, extraStart);
  const std::string_view extra = target.substr(extraStart);
  if (path.size() > kMaxPathLength || extra.size() > kMaxPathLength)
    return unparsable("the path is too long");

  parts.host.assign(host);
  parts.port = static_cast<std::uint16_t>(portValue);
  // A query without a path still asks for the root: "https://h?x" requests "/?x".
  if (path.empty()) {
    parts.path.assign(1, '/');
    parts.path.append(extra);
  } else {
    // The stored path keeps the query and the fragment as written.
    parts.path.assign(target);
  }
  return true;
}

bool checkRedirectTarget(const UrlParts& current, const std::string& location, UrlParts& next,
                         std::string& error) {
  if (location.empty()) {
    error = "the server sent an empty redirect target";
    return false;
  }
  // A single leading "/" is a path on the same host and port; "//h/x" is not, and ends as
  // unsupported.
  if (location[0] == '/' && (location.size() == 1 || location[1] != '/')) {
    next = current;
    next.path = location;
    return true;
  }
  if (startsWithIgnoreCase(location, "http://")) {
    error = "refusing a redirect from https to http: \"" + location + "\"";
    return false;
  }
  if (startsWithIgnoreCase(location, "https://")) {
    UrlParts cracked;
    if (!crackHttpsUrl(location, cracked, error)) return false;
    // Hosts compare ignoring ASCII case and ports compare exactly, so a redirect from port 443 to
    // 8443 on the same host is refused.
    const std::string from = toLowerAscii(current.host);
    const std::string to = toLowerAscii(cracked.host);
    if (from != to || current.port != cracked.port) {
      error = "refusing a cross-host redirect: \"" + from + "\" -> \"" + to + "\"";
      return false;
    }
    next = cracked;
    return true;
  }
  // Relative references without a leading "/", such as "next.html", and any other scheme end here.
  error = "refusing a redirect to an unsupported target: \"" + location + "\"";
  return false;
}

std::string urlOf(const UrlParts& parts) {
  return "https://" + parts.host + ":" + std::to_string(parts.port) + parts.path;
}

bool httpsGet(const std::string& url, std::uint64_t maxBytes, const DownloadSink& sink,
              std::atomic<float>* progress, const std::atomic<bool>* cancel, std::string& error) {
  UrlParts target;
  if (!crackHttpsUrl(url, target, error)) return false;
  platform::HttpsClient client;
  if (!client.valid()) {
    error = "cannot initialise the HTTPS client";
    return false;
  }

  platform::HttpsRequest request;
  request.method = "GET";
  request.userAgent = kHttpsUserAgent;
  request.connectTimeoutMs = kHttpsConnectTimeoutMs;
  request.stallTimeoutMs = kHttpsStallTimeoutMs;

  for (int redirects = 0;;) {
    // The flag is also passed to the exchange; this check stops the loop before a new hop starts.
    if (cancel && cancel->load(std::memory_order_relaxed)) {
      error = "cancelled";
      return false;
    }
    std::string failure;  // set by the handlers below; it decides over the client's outcome
    bool redirected = false;
    UrlParts next;
    std::uint64_t announced = 0;
    std::uint64_t received = 0;

    auto onHead = [&](const platform::HttpsResponseHead& head) {
      // Any 3xx ends the exchange without reading the body; redirected is set only when the
      // Location passes checkRedirectTarget, otherwise failure holds its reason.
      if (head.status >= 300 && head.status <= 399) {
        if (!head.hasLocation) {
          failure = "the server sent a redirect with no Location header";
        } else if (checkRedirectTarget(target, head.location, next, failure)) {
          redirected = true;
        }
        return platform::HttpsHeadAction::Stop;
      }
      // Every other status is refused, including other 2xx codes such as 204.
      if (head.status != 200) {
        failure = "the server returned HTTP " + std::to_string(head.status);
        return platform::HttpsHeadAction::Stop;
      }
      announced = announcedLength(head);
      // Without an announced length this check passes, and the limit is enforced per block in
      // onBody.
      if (announced > maxBytes) {
        failure = "refusing a " + std::to_string(announced) + "-byte download; the limit is " +
                  std::to_string(maxBytes) + " bytes";
        return platform::HttpsHeadAction::Stop;
      }
      return platform::HttpsHeadAction::ReadBody;
    };
    auto onBody = [&](const std::uint8_t* data, std::size_t count) {
      received += count;
      // The count is checked before the sink sees the block, so no byte beyond maxBytes is ever
      // handed on.
      if (received > maxBytes) {
        failure = "the download exceeded the " + std::to_string(maxBytes) +
                  "-byte limit and was aborted";
        return false;
      }
      bool taken = false;
      try {
        // An empty sink counts as a refusal.
        taken = sink && sink(data, count);
      } catch (...) {
        taken = false;  // a sink that throws (out of memory, say) refuses the block
      }
      if (!taken) {
        failure = "cannot write the downloaded data";
        return false;
      }
      if (progress && announced != 0) {
        // Capped at 1 when more arrives than announced: 98304 of 65536 bytes shows 1.0, and 32768
        // shows 0.5.
        const double share = std::min(1.0, static_cast<double>(received) / static_cast<double>(announced));
        progress->store(static_cast<float>(share), std::memory_order_relaxed);
      }
      return true;
    };

    // urlOf rebuilds the URL from the current target, so after a redirect the new path is
    // requested.
    request.url = urlOf(target);
    const platform::HttpsOutcome outcome = client.exchange(request, onHead, onBody, cancel);
    // A handler's own reason takes precedence over whatever outcome the stopped exchange reports.
    if (!failure.empty()) {
      error = failure;
      return false;
    }
    if (outcome.cancelled || !outcome.ok) {
      error = httpsFailureText(outcome);
      return false;
    }
    // Success needs a 200 response whose body the sink took and an ok outcome.
    if (!redirected) return true;
    target = next;
    // Counting after the hop is taken allows four redirects; the fifth redirect response fails
    // here before a sixth request is sent.
    if (++redirects > kMaxRedirects) {
      error = "too many redirects";
      return false;
    }
  }
}

}  // namespace selvane::core
