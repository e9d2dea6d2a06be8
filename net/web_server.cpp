/*
 * Implements the server's start and stop, the facade's forwarding calls, and the cookie and
 * address helpers. start stops any running engine and stores the config and access check under
 * configMutex. It then clears the sessions, throttle, audio and cached bodies and builds an engine
 * whose callbacks run handle, refuse and authorizeRequest. Finally it rebuilds the routes, binds
 * and runs, and keeps the engine only once run succeeds. The running flag alone decides whether
 * stop has a live engine to shut down.
 */
#include "net/web_server.h"

#include <algorithm>
#include <chrono>
#include <ctime>
#include <thread>
#include <utility>

#include "net/web_engine.h"
#include "net/web_server_impl.h"
#include "platform/network_interfaces.h"

namespace selvane::net {
namespace {

std::int64_t calendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

std::uint64_t nextServerInstance() {
  static std::atomic<std::uint64_t> next{1};
  // Starts at 1 and is shared by every server in the process, so each Impl gets its own number.
  return next.fetch_add(1, std::memory_order_relaxed);
}

}  // namespace

WebServer::Impl::Impl(Clock clockFn)
    : clock(clockFn ? std::move(clockFn) : Clock(calendarSeconds)), instance(nextServerInstance()) {}

WebServer::Impl::~Impl() { stop(); }

bool WebServer::Impl::start(const WebServerConfig& cfg, std::string& error) {
  stop();
  error.clear();
  // The config and check are stored even when the check fails, so bindInfo can then report why.
  const WebAccessCheck check = validateWebAccess(cfg);
  {
    std::lock_guard<std::mutex> lock(configMutex);
    config = cfg;
    access = check;
    authRequired = check.authRequired;
    boundPort = -1;
    passwordRecordValid = false;
    passwordRecord = PasswordRecord{};
    if (!cfg.passwordRecord.empty()) {
      std::string ignored;  // validateWebAccess already reports a bad record
      passwordRecordValid = parsePasswordRecord(cfg.passwordRecord, passwordRecord, ignored);
    }
  }
  if (check.code != 0) {
    error = check.message;
    return false;
  }
  // Each start that passes validation begins with no sessions, no throttle history and no buffered
  // audio.
  sessions.clear();
  throttle.clear();
  audioRing.clear();
  {
    // The providers may have been replaced while stopped.
    std::lock_guard<std::mutex> lock(statusBodyMutex);
    statusBody.reset();
    statusBodyGeneration = 0;
    ++startCount;
  }
  {
    std::lock_guard<std::mutex> lock(spectrumBodyMutex);
    spectrumBody.reset();
  }

  WebEngineLimits limits;
  limits.headerBytes = kWebHeaderLimit;
  limits.bodyBytes = kWebPayloadLimit;
  limits.requestTimeout = std::chrono::seconds(kWebIoTimeoutSeconds);
  limits.writeTimeout = std::chrono::seconds(kWebIoTimeoutSeconds);
  limits.keepAliveIdle = std::chrono::seconds(kWebKeepAliveSeconds);
  limits.maxConnections = kWebMaxConnections;
  limits.maxPerAddress = kWebMaxConnectionsPerAddress;
  // Half the hardware threads, kept within 2 to 4: 8 threads give 4, 6 give 3, and a count of 0 or
  // 2 gives 2.
  limits.ioThreads = std::clamp<std::size_t>(std::thread::hardware_concurrency() / 2, 2, 4);
  limits.workerThreads = kWebWorkerThreads;
  limits.workerQueue = kWebWorkerQueue;
  auto fresh = std::make_unique<WebEngine>([this](WebRequest& q, WebResponse& r) { handle(q, r); },
                                           [this](const WebRequest& q, WebResponse& r) { refuse(q, r); },
                                           limits, [this](const WebRequest& q) { return authorizeRequest(q); });
  // Routes are installed before bind and run, so the first request already finds the full table.
  installRoutes();

  std::string reason;
  if (!fresh->bind(check.bindHost, static_cast<std::uint16_t>(cfg.port), reason)) {
    error = "could not bind " + check.bindHost + ":" + std::to_string(cfg.port) +
            " \xE2\x80\x94 another program is probably already using that port";
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = cfg.port;
  }
  // Set before run so that streams checking running do not end at once; it is set back below if
  // run fails.
  running = true;
  if (!fresh->run(reason)) {
    running = false;
    fresh.reset();  // closes the bound socket
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = -1;
    error = "could not start the web server thread: " + reason;
    return false;
  }
  // Only a running engine is kept, so stop has an engine to stop exactly when running is true.
  engine = std::move(fresh);
  return true;
}

void WebServer::Impl::stop() {
  // exchange lets just one caller do the shutdown; sessions are dropped and the port cleared only
  // when a server was running.
  if (running.exchange(false)) {
    // Open streams see running false and end; stopping the engine closes every connection.
    if (engine) engine->stop();
    engine.reset();
    sessions.clear();
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = -1;
  } else {
    engine.reset();
  }
}

// The oldest entries go first, so with 64 queued a new request pushes out the earliest one.
void WebServer::Impl::queueControlRequest(ControlRequest request) {
  std::lock_guard<std::mutex> lock(controlMutex);
  while (controlQueue.size() >= kControlQueueLimit) controlQueue.pop_front();
  controlQueue.push_back(std::move(request));
}

WebServer::WebServer() : WebServer(Clock{}) {}

WebServer::WebServer(Clock clock) : impl_(std::make_unique<Impl>(std::move(clock))) {}

WebServer::~WebServer() { impl_->stop(); }

bool WebServer::start(const WebServerConfig& config, std::string& error) {
  return impl_->start(config, error);
}

void WebServer::stop() { impl_->stop(); }

bool WebServer::isRunning() const { return impl_->running; }

std::int32_t WebServer::boundPort() const {
  std::lock_guard<std::mutex> lock(impl_->configMutex);
  return impl_->boundPort;
}

WebAccessCheck WebServer::bindInfo() const {
  std::lock_guard<std::mutex> lock(impl_->configMutex);
  return impl_->access;
}

std::uint64_t WebServer::sessionCount() const { return impl_->sessions.count(); }

void WebServer::clearSessions() { impl_->sessions.clear(); }

std::int32_t WebServer::audioListenerCount() const { return impl_->audioListeners; }

// Checked against running, so the providers change only between a stop and the next start.
bool WebServer::setStatusProvider(StatusProvider provider) {
  if (impl_->running) return false;
  impl_->statusProvider = std::move(provider);
  return true;
}

bool WebServer::setSpectrumProvider(SpectrumProvider provider) {
  if (impl_->running) return false;
  impl_->spectrumProvider = std::move(provider);
  return true;
}

bool WebServer::setStatusGeneration(StatusGeneration generation) {
  if (impl_->running) return false;
  impl_->statusGeneration = std::move(generation);
  return true;
}

std::vector<ControlRequest> WebServer::takeControlRequests() {
  std::lock_guard<std::mutex> lock(impl_->controlMutex);
  // Every request is moved out in arrival order and the deque then emptied, both under
  // controlMutex, so no request slips in between the copy and the clear.
  std::vector<ControlRequest> out(std::make_move_iterator(impl_->controlQueue.begin()),
                                  std::make_move_iterator(impl_->controlQueue.end()));
  impl_->controlQueue.clear();
  return out;
}

std::vector<std::string> localIpv4Addresses() {
  std::vector<std::string> out;
  for (const std::string& address : platform::interfaceIpv4Addresses()) {
    if (address.rfind("127.", 0) == 0) continue;
    bool seen = false;
    for (const std::string& listed : out) seen = seen || listed == address;
    if (!seen) out.push_back(address);
  }
  return out;
}

// Walks name=value pairs separated by ';' and spaces, and the first pair whose name matches wins.
// In "a=1; orbalt_session=xyz" the first pair ends at index 3, the scan skips "; " to index 5,
// finds '=' at 19 and returns "xyz".
std::string cookieValue(const std::string& cookieHeader, const std::string& name) {
  std::size_t pos = 0;
  const std::size_t n = cookieHeader.size();
  while (pos < n) {
    while (pos < n && (cookieHeader[pos] == ' ' || cookieHeader[pos] == ';')) ++pos;
    if (pos >= n) return {};
    const std::size_t eq = cookieHeader.find('=', pos);
    if (eq == std::string::npos) return {};
    const std::size_t end = std::min(cookieHeader.find(';', eq + 1), n);
    if (cookieHeader.compare(pos, eq - pos, name) == 0 && eq - pos == name.size())
      return cookieHeader.substr(eq + 1, end - eq - 1);
    pos = end;  // just at the ';' (or the end)
  }
  return {};
}

std::string sessionCookieAttributes() { return "; Path=/; HttpOnly; SameSite=Strict"; }

}  // namespace selvane::net
