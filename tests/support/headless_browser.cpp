/*
 * Drives a headless Chromium over the DevTools protocol for browser tests. The constructor starts
 * the browser with a private profile and reads the DevTools port it writes there. It then finds a
 * page target through the HTTP /json/list endpoint and opens a WebSocket to it with the minimal
 * client here. call sends one JSON request and reads frames until the reply with its id arrives,
 * passing every other message to noteEvent, which collects exceptions, console errors and log
 * entries. The page actions are all built on call. A setup failure leaves ready_ false with a
 * reason, and each call then fails with that reason.
 */
#include "tests/support/headless_browser.h"

#include <chrono>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>

#include "platform/tcp_socket.h"

namespace selvane::testkit {
namespace {

using Clock = std::chrono::steady_clock;

// Returns the milliseconds left before the deadline, clamped to 0 once it has passed, so callers
// can pass it on as a timeout. fill treats 0 as already expired.
int remainingMs(Clock::time_point deadline) {
  const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  return left > 0 ? static_cast<int>(left) : 0;
}

// Base64 with '=' padding: each 3 input bytes become 4 characters. For example, 16 bytes give 5
// full groups plus one byte padded with '==', 24 characters in all.
std::string base64Of(const unsigned char* data, std::size_t n) {
  static const char* a = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  for (std::size_t i = 0; i < n; i += 3) {
    const unsigned v = (data[i] << 16) | ((i + 1 < n ? data[i + 1] : 0) << 8) | (i + 2 < n ? data[i + 2] : 0);
    out += a[(v >> 18) & 63];
    out += a[(v >> 12) & 63];
    out += i + 1 < n ? a[(v >> 6) & 63] : '=';
    out += i + 2 < n ? a[v & 63] : '=';
  }
  return out;
}

// Decodes by collecting 6 bits per recognised character and emitting a byte whenever 8 are
// pending. Padding and any other character are skipped, and fewer than 8 leftover bits at the end
// are dropped.
std::string base64Bytes(const std::string& text) {
  std::string out;
  unsigned bits = 0;
  int count = 0;
  for (char c : text) {
    int v;
    if (c >= 'A' && c <= 'Z') v = c - 'A';
    else if (c >= 'a' && c <= 'z') v = c - 'a' + 26;
    else if (c >= '0' && c <= '9') v = c - '0' + 52;
    else if (c == '+') v = 62;
    else if (c == '/') v = 63;
    else continue;
    bits = (bits << 6) | unsigned(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out += static_cast<char>((bits >> count) & 0xFF);
    }
  }
  return out;
}

// A plain HTTP GET on loopback; the body, empty on failure.
std::string httpGet(std::uint16_t port, const std::string& path) {
  // Sends Connection: close and reads until the stream ends or the 2 s receive timeout hits. It
  // then returns everything after the first blank line; the status line and headers are not
  // examined.
  platform::SocketHandle s = platform::connectLoopback(port);
  if (s == platform::kInvalidSocket) return {};
  platform::setReceiveTimeoutMs(s, 2000);
  platform::sendAll(s, "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n");
  std::string reply;
  char buf[4096];
  std::size_t got = 0;
  while (platform::receiveSome(s, buf, sizeof buf, got) == platform::ReceiveResult::data) reply.append(buf, got);
  platform::closeSocket(s);
  const std::size_t body = reply.find("\r\n\r\n");
  return body == std::string::npos ? std::string() : reply.substr(body + 4);
}

}  // namespace

WebSocketClient::~WebSocketClient() { close(); }

// Resetting socket_ to -1 makes a second close, such as the destructor's after an explicit close,
// do nothing.
void WebSocketClient::close() {
  if (socket_ >= 0) platform::closeSocket(socket_);
  socket_ = -1;
}

bool WebSocketClient::connect(std::uint16_t port, const std::string& path) {
  socket_ = platform::connectLoopback(port);
  if (socket_ < 0) return false;
  platform::setNoDelay(socket_, true);
  // The 16-byte handshake key comes from an mt19937 seeded by random_device, so it differs per
  // connection.
  std::mt19937 rng(std::random_device{}());
  unsigned char nonce[16];
  for (auto& b : nonce) b = static_cast<unsigned char>(rng());
  const std::string request = "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                              "\r\nUpgrade: websocket\r\nConnection: Upgrade\r\nSec-WebSocket-Key: " +
                              base64Of(nonce, sizeof nonce) + "\r\nSec-WebSocket-Version: 13\r\n\r\n";
  if (!platform::sendAll(socket_, request)) return false;
  const auto deadline = Clock::now() + std::chrono::seconds(10);
  // Asking for one byte more than is buffered makes fill return after any new data. The header end
  // is then rechecked, all within one 10 s deadline.
  while (buffer_.find("\r\n\r\n") == std::string::npos) {
    if (!fill(buffer_.size() + 1, remainingMs(deadline))) return false;
  }
  // Bytes after the blank line may already be the first frame, so only the header is erased and
  // the rest stays in buffer_ for receiveText.
  const std::size_t end = buffer_.find("\r\n\r\n") + 4;
  // The handshake counts as successful only when the status line starts with HTTP/1.1 101.
  const bool upgraded = buffer_.rfind("HTTP/1.1 101", 0) == 0;
  buffer_.erase(0, end);
  return upgraded;
}

// Blocks until buffer_ holds at least count bytes. Each receive gets the remaining time as its
// timeout, and a timed-out receive loops back to recheck the deadline. A closed or failed socket
// returns false at once.
bool WebSocketClient::fill(std::size_t count, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  char chunk[65536];
  while (buffer_.size() < count) {
    const int left = remainingMs(deadline);
    if (left <= 0) return false;
    platform::setReceiveTimeoutMs(socket_, left);
    std::size_t got = 0;
    const auto r = platform::receiveSome(socket_, chunk, sizeof chunk, got);
    if (r == platform::ReceiveResult::data) buffer_.append(chunk, got);
    else if (r != platform::ReceiveResult::timedOut) return false;
  }
  return true;
}

bool WebSocketClient::sendText(const std::string& text) {
  std::string frame;
  // 0x81 marks a single final text frame: FIN plus opcode 1.
  frame += static_cast<char>(0x81);
  const std::size_t n = text.size();
  // The shortest length form is used: 7 bits below 126, otherwise 126 plus 16 bits, otherwise 127
  // plus 64 bits, big-endian. For example, 300 bytes give 0xFE 0x01 0x2C. The 0x80 bit marks the
  // frame as masked.
  if (n < 126) {
    frame += static_cast<char>(0x80 | n);
  } else if (n < 65536) {
    frame += static_cast<char>(0x80 | 126);
    frame += static_cast<char>(n >> 8);
    frame += static_cast<char>(n & 0xFF);
  } else {
    frame += static_cast<char>(0x80 | 127);
    for (int i = 7; i >= 0; --i) frame += static_cast<char>((std::uint64_t(n) >> (8 * i)) & 0xFF);
  }
  // Client frames carry a mask, so the payload is XORed with a fixed 4-byte key sent just before
  // it.
  const char mask[4] = {0x12, 0x34, 0x56, 0x78};
  frame.append(mask, 4);
  for (std::size_t i = 0; i < n; ++i) frame += static_cast<char>(text[i] ^ mask[i % 4]);
  return socket_ >= 0 && platform::sendAll(socket_, frame);
}

// Assembles one text message from frames: pings are answered, pongs skipped, and continuation
// payloads appended until a frame with FIN arrives. A close frame or a timeout returns false and
// leaves text unchanged.
bool WebSocketClient::receiveText(std::string& text, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string message;
  for (;;) {
    if (!fill(2, remainingMs(deadline))) return false;
    // b0 carries FIN and the opcode; b1 carries the mask bit and the 7-bit length or its 126/127
    // marker.
    const unsigned char b0 = buffer_[0], b1 = buffer_[1];
    std::size_t header = 2;
    std::uint64_t length = b1 & 0x7F;
    if (length == 126) {
      if (!fill(4, remainingMs(deadline))) return false;
      length = (std::uint64_t((unsigned char)buffer_[2]) << 8) | (unsigned char)buffer_[3];
      header = 4;
    } else if (length == 127) {
      if (!fill(10, remainingMs(deadline))) return false;
      length = 0;
      for (int i = 0; i < 8; ++i) length = (length << 8) | (unsigned char)buffer_[2 + i];
      header = 10;
    }
    // The payload wait gets 5 s more than the remaining budget. A frame whose header has arrived
    // is then read whole even under a tiny timeout such as drainEvents' 1 ms.
    if (!fill(header + length, remainingMs(deadline) + 5000)) return false;
    // Frames from the server are unmasked, so the payload follows the header directly.
    const std::string payload = buffer_.substr(header, length);
    buffer_.erase(0, header + length);
    const int opcode = b0 & 0x0F;
    if (opcode == 0x8) return false;  // closed
    if (opcode == 0x9) {               // ping: answer with the same payload
      // The pong echoes the ping payload with the mask bit set and a zero mask, its length in the
      // single 7-bit field.
      std::string pong = {static_cast<char>(0x8A), static_cast<char>(0x80 | payload.size()), 0, 0, 0, 0};
      pong += payload;
      platform::sendAll(socket_, pong);
      continue;
    }
    if (opcode == 0xA) continue;
    message += payload;
    // A frame without FIN is followed by continuation frames, whose payloads keep extending
    // message.
    if (b0 & 0x80) {
      text = std::move(message);
      return true;
    }
  }
}

HeadlessBrowser::HeadlessBrowser(int width, int height) {
  // Each setup failure stores a reason in why_ and returns with ready_ still false, so the object
  // remains usable and reports that reason.
  const std::string chromium = findProgram("chromium");
  if (chromium.empty()) {
    why_ = "chromium is not installed";
    return;
  }
  // Shared memory in containers is often tiny; the profile folder is private to this run.
  process_ = std::make_unique<BackgroundChild>(std::vector<std::string>{
      chromium, "--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
      "--disable-background-networking", "--disable-component-update", "--disable-sync",
      "--disable-extensions", "--disable-default-apps", "--mute-audio", "--disable-dev-shm-usage",
      "--autoplay-policy=no-user-gesture-required", "--user-data-dir=" + profile_.path(),
      "--remote-debugging-port=0", "--window-size=" + std::to_string(width) + "," + std::to_string(height),
      "about:blank"});
  // The browser writes its DevTools port into the profile folder once it listens.
  const auto deadline = Clock::now() + std::chrono::seconds(30);
  // The port file may be absent or half-written while the browser starts, so a failed read counts
  // as 0 and is retried every 100 ms. The port is the file's leading integer.
  int port = 0;
  while (port == 0 && Clock::now() < deadline) {
    std::ifstream in(profile_.file("DevToolsActivePort"));
    if (!(in >> port)) port = 0;
    if (port == 0) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (port == 0) {
    why_ = "chromium did not open its DevTools port";
    return;
  }
  std::string wsPath;
  // The same 30 s deadline covers both waits. The page target can appear after the port, so
  // /json/list is polled. A failed fetch gives an empty body, which parse with exceptions off
  // turns into a discarded value rather than an array.
  while (wsPath.empty() && Clock::now() < deadline) {
    const auto list = nlohmann::json::parse(httpGet(std::uint16_t(port), "/json/list"), nullptr, false);
    if (list.is_array()) {
      for (const auto& target : list) {
        if (target.value("type", "") == "page" && target.contains("webSocketDebuggerUrl")) {
          const std::string url = target["webSocketDebuggerUrl"];
          wsPath = url.substr(url.find('/', std::string("ws://").size()));
          break;
        }
      }
    }
    if (wsPath.empty()) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  if (wsPath.empty() || !socket_.connect(std::uint16_t(port), wsPath)) {
    why_ = "could not reach chromium's page over DevTools";
    return;
  }
  // ready_ is set before these calls because call refuses to send while it is false.
  ready_ = true;
  for (const char* domain : {"Page.enable", "Runtime.enable", "Log.enable"}) call(domain);
  // Page scripts cannot hide a policy violation from this listener: DevTools adds it to every
  // document before the page's own code runs.
  call("Page.addScriptToEvaluateOnNewDocument",
       {{"source",
         "document.addEventListener('securitypolicyviolation', e => console.error("
         "'CSP violation: ' + e.violatedDirective + ' ' + e.blockedURI));"}});
}

// Closes the DevTools connection first, then stops the browser. process_ is null when chromium was
// not found.
HeadlessBrowser::~HeadlessBrowser() {
  socket_.close();
  if (process_) process_->stop();
}

// why_ is only written on a setup failure, so why comes back empty after a successful setup.
bool HeadlessBrowser::ready(std::string& why) const {
  why = why_;
  return ready_;
}

// Sorts events into two lists. problems_ gets exceptions, console.error calls, and error-level or
// security log entries. networkErrors_ gets every network log entry, whatever its level. Other
// events are dropped.
void HeadlessBrowser::noteEvent(const nlohmann::json& event) {
  const std::string method = event.value("method", "");
  const auto& p = event.contains("params") ? event["params"] : nlohmann::json::object();
  if (method == "Runtime.exceptionThrown") {
    const auto& d = p["exceptionDetails"];
    std::string text = d.value("text", "");
    if (d.contains("exception")) text += " " + d["exception"].value("description", "");
    problems_.push_back("exception: " + text);
  } else if (method == "Runtime.consoleAPICalled" && p.value("type", "") == "error") {
    std::string text;
    // Arguments with a value are rendered as JSON, so strings keep their quotes. Objects fall back
    // to their description text.
    for (const auto& a : p["args"]) text += a.contains("value") ? a["value"].dump() : a.value("description", "");
    problems_.push_back("console error: " + text);
  } else if (method == "Log.entryAdded") {
    const auto& e = p["entry"];
    const std::string text = "log " + e.value("source", "") + ": " + e.value("text", "") + " " + e.value("url", "");
    if (e.value("source", "") == "network")
      networkErrors_.push_back(text);  // a refused request is the page's business, not a fault
    else if (e.value("level", "") == "error" || e.value("source", "") == "security")
      problems_.push_back(text);
  }
}

// Collects events that arrived while no request was in flight. Each receive waits about 1 ms, so
// the loop ends as soon as the socket goes quiet or fails.
void HeadlessBrowser::drainEvents() {
  std::string text;
  while (ready_ && socket_.receiveText(text, 1)) {
    const auto event = nlohmann::json::parse(text, nullptr, false);
    if (event.is_object()) noteEvent(event);
  }
}

// Each request gets the next id so its reply can be matched. Messages with another id, or with
// none, go to noteEvent while waiting, so events that arrive during a call are still recorded.
// Returns null on failure with the reason in lastError_; otherwise the result object, empty when
// the reply carried none.
nlohmann::json HeadlessBrowser::call(const std::string& method, const nlohmann::json& params, int timeoutMs) {
  lastError_.clear();
  if (!ready_) {
    lastError_ = why_;
    return nullptr;
  }
  const int id = nextId_++;
  if (!socket_.sendText(nlohmann::json{{"id", id}, {"method", method}, {"params", params}}.dump())) {
    lastError_ = "send failed";
    return nullptr;
  }
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  std::string text;
  // Non-JSON text is skipped. The loop gives up when the deadline passes or the socket closes.
  while (socket_.receiveText(text, remainingMs(deadline))) {
    const auto message = nlohmann::json::parse(text, nullptr, false);
    if (!message.is_object()) continue;
    if (message.value("id", 0) != id) {
      noteEvent(message);
      continue;
    }
    if (message.contains("error")) {
      lastError_ = message["error"].dump();
      return nullptr;
    }
    return message.value("result", nlohmann::json::object());
  }
  lastError_ = "no reply to " + method;
  return nullptr;
}

bool HeadlessBrowser::navigate(const std::string& url) {
  const auto r = call("Page.navigate", {{"url", url}});
  // Page.navigate reports a failed navigation through errorText in its result, so that is checked
  // before waiting for the document to finish loading.
  return !r.is_null() && !r.contains("errorText") && waitUntil("document.readyState === 'complete'");
}

nlohmann::json HeadlessBrowser::evaluate(const std::string& expression, int timeoutMs) {
  // awaitPromise waits for a returned promise and yields its settled value, and returnByValue
  // brings the value back as JSON.
  const auto r = call("Runtime.evaluate",
                      {{"expression", expression}, {"awaitPromise", true}, {"returnByValue", true}}, timeoutMs);
  // A thrown exception yields null with its details in lastError_. An undefined result also comes
  // back null, since it has no value field.
  if (r.is_null() || r.contains("exceptionDetails")) {
    if (!r.is_null()) lastError_ = r["exceptionDetails"].dump();
    return nullptr;
  }
  return r["result"].value("value", nlohmann::json());
}

bool HeadlessBrowser::waitUntil(const std::string& expression, int timeoutMs) {
  const auto deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
  while (Clock::now() < deadline) {
    // Boolean() lets any truthy value count. Comparing with true treats a null from a failed
    // evaluate as not yet, so polling continues every 100 ms.
    if (evaluate("Boolean(" + expression + ")") == true) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  return false;
}

bool HeadlessBrowser::setViewport(int width, int height, double scale, bool mobile) {
  return !call("Emulation.setDeviceMetricsOverride",
               {{"width", width}, {"height", height}, {"deviceScaleFactor", scale}, {"mobile", mobile}})
              .is_null();
}

bool HeadlessBrowser::screenshot(const std::string& pngPath, bool wholePage) {
  nlohmann::json params = {{"format", "png"}};
  // For the whole page, the clip spans the CSS content size from Page.getLayoutMetrics, and
  // captureBeyondViewport lets the capture exceed the window. Otherwise only the viewport is
  // taken.
  if (wholePage) {
    const auto metrics = call("Page.getLayoutMetrics");
    if (metrics.is_null() || !metrics.contains("cssContentSize")) return false;
    const auto& size = metrics["cssContentSize"];
    params["captureBeyondViewport"] = true;
    params["clip"] = {{"x", 0}, {"y", 0}, {"width", size["width"]}, {"height", size["height"]}, {"scale", 1}};
  }
  const auto r = call("Page.captureScreenshot", params);
  if (r.is_null() || !r.contains("data")) return false;
  std::ofstream out(pngPath, std::ios::binary);
  // The PNG arrives base64-encoded in data and is decoded before writing. The return covers both
  // DevTools failures and a failed file write.
  const std::string bytes = base64Bytes(r["data"].get<std::string>());
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  return static_cast<bool>(out);
}

bool HeadlessBrowser::mouse(const std::string& type, double x, double y) {
  nlohmann::json params = {{"type", type}, {"x", x}, {"y", y}, {"button", "left"}};
  // Moves carry buttons 1, a drag with the left button held. Presses and releases carry clickCount
  // 1 instead.
  if (type == "mouseMoved") params["buttons"] = 1;
  else params["clickCount"] = 1;
  return !call("Input.dispatchMouseEvent", params).is_null();
}

bool HeadlessBrowser::typeText(const std::string& text) {
  // Input.insertText inserts the text into the focused element as one edit, without key events.
  return !call("Input.insertText", {{"text", text}}).is_null();
}

bool HeadlessBrowser::click(double x, double y) {
  // The release is sent only if the press succeeded, at the same point.
  return mouse("mousePressed", x, y) && mouse("mouseReleased", x, y);
}

}  // namespace selvane::testkit
