/*
 * Wraps one loopback socket and a buffer of received text not yet handed out: every reader calls
 * receiveOnce in slices of at most 50 ms until its own condition or deadline is met, then cuts its
 * result from the front of pending_. A close or an error from the peer sets closed_, which ends
 * every later wait at once.
 */
#include "tests/support/line_client.h"

#include <algorithm>
#include <chrono>

namespace selvane::testkit {

namespace {
using Clock = std::chrono::steady_clock;

// Milliseconds until the deadline, clamped at 0 so that a passed deadline reads as none left.
int msLeft(Clock::time_point deadline) {
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return static_cast<int>(std::max<long long>(left, 0));
}
}  // namespace

LineClient::LineClient(std::uint16_t port) : socket_(platform::connectLoopback(port)) {}

LineClient::~LineClient() { close(); }

bool LineClient::send(const std::string& text) {
  return connected() && platform::sendAll(socket_, text);
}

bool LineClient::receiveOnce(int ms) {
  if (!connected() || closed_) return false;
  platform::setReceiveTimeoutMs(socket_, std::max(ms, 1));
  char buf[4096];
  std::size_t got = 0;
  switch (platform::receiveSome(socket_, buf, sizeof buf, got)) {
    case platform::ReceiveResult::data:
      pending_.append(buf, got);
      return true;
    // A quiet slice is not a failure: the caller's loop checks its deadline and tries again.
    case platform::ReceiveResult::timedOut:
      return true;
    default:
      // Any other result, the peer's close or an error, counts as closed and stops every read
      // loop.
      closed_ = true;
      return false;
  }
}

std::string LineClient::readLines(int lines, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  auto countLf = [&] { return static_cast<int>(std::count(pending_.begin(), pending_.end(), '\n')); };
  while (countLf() < lines && msLeft(deadline) > 0 && !closed_) receiveOnce(std::min(msLeft(deadline), 50));
  // Hand out whole lines only, up to the requested count.
  std::size_t end = 0;
  for (int i = 0; i < lines; ++i) {
    std::size_t lf = pending_.find('\n', end);
    if (lf == std::string::npos) break;
    end = lf + 1;
  }
  std::string out = pending_.substr(0, end);
  pending_.erase(0, end);
  return out;
}

std::string LineClient::readThrough(const std::string& lastLine, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  const std::string marker = lastLine + "\n";
  auto find = [&]() -> std::size_t {
    // Matches whole lines only, either at the start or right after a line feed, so lastLine "OK"
    // does not match "NOK".
    if (pending_.compare(0, marker.size(), marker) == 0) return 0;
    std::size_t at = pending_.find("\n" + marker);
    return at == std::string::npos ? at : at + 1;
  };
  std::size_t at;
  while ((at = find()) == std::string::npos && msLeft(deadline) > 0 && !closed_)
    receiveOnce(std::min(msLeft(deadline), 50));
  // When the line is not found nothing is removed, so the pending text stays for the next read.
  if (at == std::string::npos) return {};
  std::string out = pending_.substr(0, at + marker.size());
  pending_.erase(0, at + marker.size());
  return out;
}

std::string LineClient::readFor(int ms) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(ms);
  while (msLeft(deadline) > 0 && !closed_) receiveOnce(std::min(msLeft(deadline), 50));
  std::string out;
  out.swap(pending_);
  return out;
}

bool LineClient::waitClosed(int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (!closed_ && msLeft(deadline) > 0) receiveOnce(std::min(msLeft(deadline), 50));
  return closed_;
}

void LineClient::shutdownSend() { platform::shutdownSend(socket_); }

void LineClient::close() {
  platform::closeSocket(socket_);
  socket_ = platform::kInvalidSocket;
}

}  // namespace selvane::testkit
