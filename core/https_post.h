#pragma once
// A single HTTPS POST of a small body (the usage report). Same rules as the GET engine:
// https only, verified peer and host name, TLS 1.2 or later; redirects are not followed.
#include <string>

namespace selvane::core {

struct HttpsPostSettings {
  std::string userAgent;
  long connectTimeoutMs = 8000;  // name resolution and connect together
  long stallTimeoutMs = 6000;    // longest wait for the server while sending or receiving
};

// Posts body with the given Content-Type. True when a response arrived; status then holds its
// code (a 3xx is returned as it is, not followed). The response body is read (up to 65536
// bytes) and dropped. Clears status and error first.
bool httpsPost(const std::string& url, const std::string& contentType, const std::string& body,
               const HttpsPostSettings& settings, int& status, std::string& error);

// httpsPost with "Content-Type: application/json".
bool httpsPostJson(const std::string& url, const std::string& json,
                   const HttpsPostSettings& settings, int& status, std::string& error);

}  // namespace selvane::core
