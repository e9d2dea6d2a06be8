/*
 * Sends one HTTPS POST through the platform client and reports the status code of the reply, not
 * its body. The URL is checked and split by crackHttpsUrl, then rebuilt with urlOf for the
 * request. exchange drives two callbacks: the head callback records the status, and the body
 * callback counts bytes and stops reading past the limit. httpsPostJson only fixes the content
 * type.
 */
#include "core/https_post.h"

#include "core/https_get.h"
#include "platform/https_client.h"

namespace selvane::core {

namespace {
// The body callback returns false once the running total exceeds this, e.g. chunks of 40000 and
// 30000 bytes reach 70000 and stop the read.
constexpr std::uint64_t kMaxReplyBytes = 65536;
}

bool httpsPost(const std::string& url, const std::string& contentType, const std::string& body,
               const HttpsPostSettings& settings, int& status, std::string& error) {
  // Cleared first so every early return leaves status at 0.
  status = 0;
  error.clear();
  UrlParts target;
  if (!crackHttpsUrl(url, target, error)) return false;
  platform::HttpsClient client;
  if (!client.valid()) {
    error = "cannot initialise the HTTPS client";
    return false;
  }
  platform::HttpsRequest request;
  request.url = urlOf(target);
  request.method = "POST";
  request.contentType = contentType;
  request.body = body;
  request.userAgent = settings.userAgent;
  request.connectTimeoutMs = settings.connectTimeoutMs;
  request.stallTimeoutMs = settings.stallTimeoutMs;

  int seen = 0;
  std::uint64_t received = 0;
  auto onHead = [&](const platform::HttpsResponseHead& head) {
    seen = head.status;
    return platform::HttpsHeadAction::ReadBody;
  };
  // The reply is of no interest; reading a little of it lets the connection end cleanly.
  auto onBody = [&](const std::uint8_t*, std::size_t count) {
    received += count;
    return received <= kMaxReplyBytes;
  };
  const platform::HttpsOutcome outcome = client.exchange(request, onHead, onBody, nullptr);
  // seen stays 0 when onHead never ran, so an exchange that reports ok but delivered no head still
  // fails.
  if (!outcome.ok || seen == 0) {
    error = outcome.ok ? "no usable response" : httpsFailureText(outcome);
    return false;
  }
  // status is written only on success.
  status = seen;
  return true;
}

bool httpsPostJson(const std::string& url, const std::string& json,
                   const HttpsPostSettings& settings, int& status, std::string& error) {
  return httpsPost(url, "application/json", json, settings, status, error);
}

}  // namespace selvane::core
