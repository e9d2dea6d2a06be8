#pragma once
// The blocking HTTPS GET engine of the online services. It speaks https only, follows
// redirects itself (same host and port, never to http, at most kMaxRedirects), enforces a byte
// limit before (from Content-Length) and during the transfer, reports progress, honours a
// cancel flag and turns every failure into one sentence in the error text.
#include <atomic>
#include <cstdint>
#include <functional>
#include <string>

#include "platform/https_client.h"

namespace selvane::core {

// The target of one request.
struct UrlParts {
  std::string host;       // as written in the URL (an IPv6 literal keeps its brackets)
  std::uint16_t port = 443;
  std::string path;       // path with its query (and fragment) appended; "/" when both are empty
};

// Receives each downloaded block (1 to 65536 bytes); false stops the transfer.
using DownloadSink = std::function<bool(const std::uint8_t* data, std::uint64_t count)>;

inline constexpr const char* kHttpsUserAgent = "selvane-plugin-repo/1.0";
inline constexpr int kMaxRedirects = 4;
inline constexpr long kHttpsConnectTimeoutMs = 20000;  // name resolution 10 s + connect 10 s
inline constexpr long kHttpsStallTimeoutMs = 30000;    // longest wait for data

// Byte limits of the transfers.
inline constexpr std::uint64_t kCatalogueMaxBytes = 4194304;
inline constexpr std::uint64_t kPluginBuildMaxBytes = 67108864;
inline constexpr std::uint64_t kUpdateReplyMaxBytes = 262144;
inline constexpr std::uint64_t kInstallerMaxBytes = 268435456;

// True when the text is longer than "https://" and begins with it, ignoring ASCII case.
bool isHttpsUrl(const std::string& text);

// Splits an https URL. Writes the error only on failure.
bool crackHttpsUrl(const std::string& url, UrlParts& parts, std::string& error);

// Judges a redirect's Location against the current target and gives the next target.
// Writes the error only on failure.
bool checkRedirectTarget(const UrlParts& current, const std::string& location, UrlParts& next,
                         std::string& error);

// The absolute URL of a target.
std::string urlOf(const UrlParts& parts);

// The sentence for a failed exchange: the stage ("cannot connect", "the transfer failed", ...),
// ": " and the client's message; "cancelled" for a cancelled one.
std::string httpsFailureText(const platform::HttpsOutcome& outcome);

// GETs the URL and hands the whole body to the sink. progress (0..1, only when the server
// announces a length) and cancel may be null. Writes the error only on failure.
bool httpsGet(const std::string& url, std::uint64_t maxBytes, const DownloadSink& sink,
              std::atomic<float>* progress, const std::atomic<bool>* cancel, std::string& error);

}  // namespace selvane::core
