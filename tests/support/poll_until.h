#pragma once
// Waiting for a condition with a deadline instead of a fixed sleep.
#include <chrono>
#include <thread>

namespace selvane::testkit {

// Checks condition every 2 ms until it holds or timeout has passed; one last check at the end.
template <typename Condition>
bool pollUntil(Condition condition, std::chrono::milliseconds timeout = std::chrono::milliseconds(5000)) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (std::chrono::steady_clock::now() < deadline) {
    if (condition()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  return condition();
}

}  // namespace selvane::testkit
