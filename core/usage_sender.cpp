#include "core/usage_sender.h"

#include <system_error>

#include "core/https_post.h"

namespace selvane::core {

void postUsageReport(const std::string& url, const std::string& body) {
  HttpsPostSettings settings;
  settings.userAgent = "Orbalt-usage/1.0";
  settings.connectTimeoutMs = 8000;  // 4 s to resolve the name, 4 s to connect
  settings.stallTimeoutMs = 6000;    // sending and receiving
  int status = 0;
  std::string error;
  httpsPostJson(url, body, settings, status, error);
}

void usageSenderMain(std::string url, std::string body) {
  try {
    postUsageReport(url, body);
  } catch (...) {
    // A report that cannot be sent is simply lost.
  }
}

void startUsageSender(std::thread& sender, const std::string& url, const std::string& body) {
  if (url.empty() || body.empty() || sender.joinable()) return;
  try {
    sender = std::thread(usageSenderMain, url, body);
  } catch (const std::system_error&) {
    // No thread, no report; start-up goes on.
  }
}

void joinUsageSender(std::thread& sender) {
  if (sender.joinable()) sender.join();
}

}  // namespace selvane::core
