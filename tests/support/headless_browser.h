#pragma once
// Headless Chromium driven over its DevTools protocol, for tests of the browser page. The browser
// runs with a fresh profile folder, talks only to loopback, and is stopped by its process id.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::testkit {

// A minimal WebSocket client (RFC 6455) over loopback TCP: text frames out (masked), text frames
// in (fragmented ones joined), pings answered.
class WebSocketClient {
 public:
  WebSocketClient() = default;
  ~WebSocketClient();
  WebSocketClient(const WebSocketClient&) = delete;
  WebSocketClient& operator=(const WebSocketClient&) = delete;

  bool connect(std::uint16_t port, const std::string& path);
  bool sendText(const std::string& text);
  // One whole text message; false on time-out or a closed connection.
  bool receiveText(std::string& text, int timeoutMs);
  void close();

 private:
  bool fill(std::size_t count, int timeoutMs);

  int socket_ = -1;
  std::string buffer_;
};

class HeadlessBrowser {
 public:
  // Starts Chromium (the Debian package's binary) with a window of width x height.
  HeadlessBrowser(int width = 1280, int height = 900);
  ~HeadlessBrowser();
  HeadlessBrowser(const HeadlessBrowser&) = delete;
  HeadlessBrowser& operator=(const HeadlessBrowser&) = delete;

  // False with the reason when the browser or its DevTools page did not come up.
  bool ready(std::string& why) const;

  // Sends a DevTools command and waits for its reply; the reply's "result" (null on error, with
  // the error text in lastError()).
  nlohmann::json call(const std::string& method, const nlohmann::json& params = nlohmann::json::object(),
                      int timeoutMs = 20000);
  const std::string& lastError() const { return lastError_; }

  bool navigate(const std::string& url);
  // Evaluates an expression in the page (promises awaited) and returns its value.
  nlohmann::json evaluate(const std::string& expression, int timeoutMs = 20000);
  // Polls the expression until it is true; false at the deadline.
  bool waitUntil(const std::string& expression, int timeoutMs = 20000);
  bool setViewport(int width, int height, double scale = 1.0, bool mobile = false);
  // The visible viewport, or with wholePage the page's full scrolled length.
  bool screenshot(const std::string& pngPath, bool wholePage = false);
  bool click(double x, double y);
  // One mouse event ("mousePressed", "mouseMoved", "mouseReleased") with the left button.
  bool mouse(const std::string& type, double x, double y);
  // Types text into the focused element as a keyboard would (one input event).
  bool typeText(const std::string& text);

  // Console errors, uncaught exceptions and security-policy violations seen so far.
  const std::vector<std::string>& problems() const { return problems_; }
  // Requests the browser reports as failed (error statuses, refused connections).
  const std::vector<std::string>& networkErrors() const { return networkErrors_; }
  // Reads every event that has arrived (without waiting).
  void drainEvents();

 private:
  void noteEvent(const nlohmann::json& event);

  ScopedTempDir profile_;
  std::unique_ptr<BackgroundChild> process_;
  WebSocketClient socket_;
  bool ready_ = false;
  std::string why_;
  int nextId_ = 1;
  std::string lastError_;
  std::vector<std::string> problems_;
  std::vector<std::string> networkErrors_;
};

}  // namespace selvane::testkit
