#pragma once
// The one POST of a usage report per launch, on a thread of its own that shares nothing with
// the rest of the program and is joined at shutdown.
#include <string>
#include <thread>

namespace selvane::core {

// Posts the body as JSON to an https URL. Reports nothing: a failure of any kind (not https,
// unreachable, refused, an error status) just ends the attempt; there is no retry.
void postUsageReport(const std::string& url, const std::string& body);

// The sender thread's body: postUsageReport, every exception caught and dropped.
void usageSenderMain(std::string url, std::string body);

// Starts the sender with its own copies of the texts when both are non-empty and the thread
// was never started. A thread the system refuses to start is given up silently.
void startUsageSender(std::thread& sender, const std::string& url, const std::string& body);

// Waits for the sender if one was started (never call it from the sender itself).
void joinUsageSender(std::thread& sender);

}  // namespace selvane::core
