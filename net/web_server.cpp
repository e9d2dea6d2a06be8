#include "net/web_server.h"

#include <chrono>
#include <ctime>
#include <utility>

#include "net/web_server_impl.h"
#include "platform/network_interfaces.h"
#include "platform/tcp_socket.h"

namespace selvane::net {
namespace {

std::int64_t calendarSeconds() { return static_cast<std::int64_t>(std::time(nullptr)); }

}  // namespace

WebServer::Impl::Impl(Clock clockFn) : clock(clockFn ? std::move(clockFn) : Clock(calendarSeconds)) {}

bool WebServer::Impl::start(const WebServerConfig& cfg, std::string& error) {
  stop();
  error.clear();
  const WebAccessCheck check = validateWebAccess(cfg);
  {
    std::lock_guard<std::mutex> lock(configMutex);
    config = cfg;
    access = check;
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
  sessions.clear();
  throttle.clear();
  audioRing.clear();

  server = std::make_unique<httplib::Server>();
  server->new_task_queue = [] { return new httplib::ThreadPool(kWebWorkerThreads); };
  server->set_socket_options([](socket_t s) { platform::enableAddressReuse(s); });
  server->set_exception_handler(onHandlerException);
  server->set_payload_max_length(kWebPayloadLimit);
  server->set_read_timeout(kWebIoTimeoutSeconds, 0);
  server->set_write_timeout(kWebIoTimeoutSeconds, 0);
  server->set_keep_alive_max_count(kWebKeepAliveMaxRequests);
  server->set_keep_alive_timeout(kWebKeepAliveSeconds);
  // Headers and body go out in separate writes; without this, Nagle's algorithm holds the body
  // back until the browser's delayed acknowledgement (tens of milliseconds per reply).
  server->set_tcp_nodelay(true);
  installRoutes();

  if (!server->bind_to_port(check.bindHost, cfg.port)) {
    error = "could not bind " + check.bindHost + ":" + std::to_string(cfg.port) +
            " \xE2\x80\x94 another program is probably already using that port";
    server.reset();
    return false;
  }
  {
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = cfg.port;
  }
  listenerEnded = false;
  running = true;
  httplib::Server* srv = server.get();
  try {
    listenerThread = std::thread([this, srv] {
      srv->listen_after_bind();
      listenerEnded = true;
    });
  } catch (const std::exception& e) {
    running = false;
    server.reset();  // closes the bound socket
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = -1;
    error = std::string("could not start the web server thread: ") + e.what();
    return false;
  }
  while (!srv->is_running() && !listenerEnded) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + std::chrono::milliseconds(1));
  }
  return true;
}

void WebServer::Impl::stop() {
  if (running.exchange(false)) {
    server->stop();
    if (listenerThread.joinable()) listenerThread.join();
    server.reset();
    sessions.clear();
    std::lock_guard<std::mutex> lock(configMutex);
    boundPort = -1;
  } else {
    if (listenerThread.joinable()) listenerThread.join();
    server.reset();
  }
}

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

std::vector<ControlRequest> WebServer::takeControlRequests() {
  std::lock_guard<std::mutex> lock(impl_->controlMutex);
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
