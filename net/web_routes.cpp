// Route table, hooks and the JSON replies every handler shares.
#include <cstdio>
#include <stdexcept>

#include "net/web_server_impl.h"

namespace selvane::net {
namespace {

// The Content-Length text names more than limit bytes (digits only; anything else is left to the
// library, which refuses malformed lengths itself).
bool announcedLengthExceeds(const std::string& text, std::size_t limit) {
  if (text.empty()) return false;
  std::size_t value = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    value = value * 10 + std::size_t(c - '0');
    if (value > limit) return true;
  }
  return false;
}

}  // namespace

std::string browserJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replyJson(httplib::Response& res, const nlohmann::json& value, int status) {
  res.status = status;
  res.set_content(browserJson(value), "application/json");
}

void replyJsonError(httplib::Response& res, const std::string& message, int status) {
  replyJson(res, nlohmann::json{{"error", message}}, status);
}

void addSecurityHeaders(const httplib::Request&, httplib::Response& res) {
  res.set_header("X-Content-Type-Options", "nosniff");
  res.set_header("Cache-Control", "no-store");
  res.set_header("Referrer-Policy", "no-referrer");
  res.set_header("X-Frame-Options", "DENY");
}

void onHandlerException(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep) {
  std::string text = "unknown exception";
  try {
    if (ep) std::rethrow_exception(ep);
  } catch (const std::exception& e) {
    text = e.what();
  } catch (...) {
  }
  std::fprintf(stderr, "selvane: web handler threw on %s %s: %s\n", req.method.c_str(),
               req.path.c_str(), text.c_str());
  std::fflush(stderr);
  replyJson(res, nlohmann::json{{"error", text}, {"path", req.path}}, 500);
}

void WebServer::Impl::installRoutes() {
  server->set_post_routing_handler(addSecurityHeaders);
  // Without sign-in the page trusts whoever can reach it, which is only this machine; a
  // request naming another host came through a name that points here (DNS rebinding) from a
  // page elsewhere, and is refused.
  server->set_pre_routing_handler([this](const httplib::Request& req, httplib::Response& res) {
    // A body announced larger than the limit is refused before any of it is read, instead of
    // being read and thrown away while a worker waits for it.
    if (announcedLengthExceeds(req.get_header_value("Content-Length"), kWebPayloadLimit)) {
      res.set_header("Connection", "close");
      replyJsonError(res, "request body too large", 413);
      return httplib::Server::HandlerResponse::Handled;
    }
    bool authRequired;
    {
      std::lock_guard<std::mutex> lock(configMutex);
      authRequired = access.authRequired;
    }
    if (authRequired || isLoopbackHostHeader(req.get_header_value("Host")))
      return httplib::Server::HandlerResponse::Unhandled;
    replyJsonError(res, "this receiver answers only to addresses of this machine", 403);
    return httplib::Server::HandlerResponse::Handled;
  });
  server->Get("/", handleIndex);
  server->Get("/app.css", handleStylesheet);
  server->Get("/app.js", handleScript);
  server->Get("/api/session", [this](const httplib::Request& q, httplib::Response& r) { handleSession(q, r); });
  server->Post("/api/login", [this](const httplib::Request& q, httplib::Response& r) { handleLogin(q, r); });
  server->Post("/api/logout", [this](const httplib::Request& q, httplib::Response& r) { handleLogout(q, r); });
  server->Get("/api/status", [this](const httplib::Request& q, httplib::Response& r) { handleStatus(*this, q, r); });
  server->Get("/api/audio", [this](const httplib::Request& q, httplib::Response& r) { handleAudio(*this, q, r); });
  server->Get(R"(/api/image/(\d+))", [this](const httplib::Request& q, httplib::Response& r) { handleImage(*this, q, r); });
  server->Get(R"(/api/tile/(\d+)/(\d+)/(\d+))", [this](const httplib::Request& q, httplib::Response& r) { handleTile(*this, q, r); });
  server->Post("/api/control", [this](const httplib::Request& q, httplib::Response& r) { handleControl(*this, q, r); });
  server->Get("/api/spectrum", [this](const httplib::Request& q, httplib::Response& r) { handleSpectrum(*this, q, r); });
}

}  // namespace selvane::net
