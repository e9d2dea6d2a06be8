// Route table, hooks and the JSON replies every handler shares.
#include <cstdio>
#include <stdexcept>
#include <string_view>

#include "net/web_server_impl.h"

namespace selvane::net {

// An indent of -1 gives one line without spaces; keys come out sorted because nlohmann::json's
// default object type is a std::map.
std::string browserJson(const nlohmann::json& value) {
  return value.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

void replyJson(WebResponse& res, const nlohmann::json& value, int status) {
  res.status = status;
  res.setContent(browserJson(value), "application/json");
}

void replyJsonError(WebResponse& res, const std::string& message, int status) {
  replyJson(res, nlohmann::json{{"error", message}}, status);
}

// Called from both handle and refuse, so routed, unrouted and refused replies all carry these.
void addSecurityHeaders(const WebRequest&, WebResponse& res) {
  res.setHeader("X-Content-Type-Options", "nosniff");
  res.setHeader("Cache-Control", "no-store");
  res.setHeader("Referrer-Policy", "no-referrer");
  res.setHeader("X-Frame-Options", "DENY");
}

// A null pointer, or an exception not derived from std::exception, keeps the text "unknown
// exception".
void onHandlerException(const WebRequest& req, WebResponse& res, std::exception_ptr ep) {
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

// The engine sets the status beforehand. 413, 503 and 501 get a JSON body, any other status keeps
// the body the engine gave it, and all of them get the security headers.
void WebServer::Impl::refuse(const WebRequest& req, WebResponse& res) {
  if (res.status == 413) replyJsonError(res, "request body too large", 413);
  if (res.status == 503) replyJsonError(res, "too many sign-ins at once; try again later", 503);
  if (res.status == 501) replyJsonError(res, "unsupported transfer coding", 501);
  addSecurityHeaders(req, res);
}

// Without sign-in the page trusts whoever can reach it, which is only this machine; a request
// naming another host came through a name that points here (DNS rebinding) from a page
// elsewhere, and is refused.
bool WebServer::Impl::passesHostCheck(const WebRequest& req) {
  // When sign-in is required, any Host passes here and the session check decides.
  return authRequired.load(std::memory_order_acquire) || isLoopbackHostHeader(req.header("Host"));
}

bool WebServer::Impl::authorizeRequest(const WebRequest& req) { return passesHostCheck(req) && checkSession(req); }

void WebServer::Impl::handle(WebRequest& req, WebResponse& res) {
  if (!passesHostCheck(req)) {
    replyJsonError(res, "this receiver answers only to addresses of this machine", 403);
    addSecurityHeaders(req, res);
    return;
  }
  // The engine asked already, from the head (and again after a body).
  if (!req.authorized) req.authorized = checkSession(req);
  // This thread's copy of the table: no lock, and no count shared with the other threads.
  const std::vector<WebRoute>* table = routes.read().get();
  // HEAD is served by the GET routes; a method other than GET, HEAD and POST skips the table.
  const bool get = req.method == "GET" || req.method == "HEAD";
  const bool post = req.method == "POST";
  bool routed = false;
  if ((get || post) && table) {
    for (const WebRoute& route : *table) {
      // A route is tried only for its own kind of request: a POST gives get false, so "GET" routes
      // (true) are skipped and "POST" routes (false) are tried.
      if ((route.method == "GET") != get) continue;
      // The first route in table order that matches wins; req.matches then holds the path and its
      // groups.
      if (!matchWebRoute(route, req.path, req.matches)) continue;
      try {
        route.handler(req, res);
      } catch (...) {
        onHandlerException(req, res, std::current_exception());
      }
      // A handler that threw still counts as routed, so the hook's 500 is not replaced by a 404.
      routed = true;
      break;
    }
  }
  if (!routed) {
    // Methods the server has no routes for are not found; tunnels and traces are not served.
    const bool unserved = req.method == "CONNECT" || req.method == "TRACE" || req.method == "PRI";
    // Starts from an empty response, so nothing set earlier goes out with it; PUT /api/login gets
    // 404, and TRACE / gets 400.
    res = WebResponse{};
    res.status = unserved ? 400 : 404;
  }
  addSecurityHeaders(req, res);
}

WebRoute makeWebRoute(const std::string& method, const std::string& pattern, RouteHandler handler) {
  WebRoute route;
  route.method = method;
  // Compiled once, here; std::regex throws std::regex_error for a malformed pattern before the
  // route reaches the table.
  route.path = std::regex(pattern);
  route.handler = std::move(handler);
  const std::size_t special = pattern.find_first_of("\\^$.|?*+()[]{}");
  route.literal = special == std::string::npos;
  if (route.literal) {
    route.prefix = pattern;
  } else if (pattern.find('|') == std::string::npos) {
    // A quantifier makes the character before it optional.
    const bool quantified = std::string_view("?*+{").find(pattern[special]) != std::string_view::npos;
    // For /api/image/(\d+), the first special character is '(' at index 11, giving the prefix
    // "/api/image/"; for /ab? the '?' drops the 'b' too, giving "/a". A pattern with '|' keeps an
    // empty prefix, which every path passes.
    route.prefix = pattern.substr(0, quantified && special > 0 ? special - 1 : special);
  }
  return route;
}

bool matchWebRoute(const WebRoute& route, const std::string& path, std::vector<std::string>& matches) {
  if (route.literal) {
    if (path != route.prefix) return false;
    matches.assign(1, path);
    return true;
  }
  // A cheap text filter comes first; regex_match then needs the whole path to match, and
  // "/api/tile/3/4/5" yields {"/api/tile/3/4/5", "3", "4", "5"}. On any failure matches is left as
  // it was.
  if (path.compare(0, route.prefix.size(), route.prefix) != 0) return false;
  std::smatch match;
  if (!std::regex_match(path, match, route.path)) return false;
  matches.assign(match.begin(), match.end());
  return true;
}

void WebServer::Impl::addRoute(const std::string& method, const std::string& path, RouteHandler handler) {
  // Built before update runs, so a regex exception leaves the table untouched.
  WebRoute route = makeWebRoute(method, path, std::move(handler));
  routes.update([&](std::shared_ptr<const std::vector<WebRoute>>& current) {
    // The current table is never modified: a copy gets the new route and replaces it, so a table
    // already handed out stays as it was.
    auto table = current ? std::make_shared<std::vector<WebRoute>>(*current)
                         : std::make_shared<std::vector<WebRoute>>();
    table->push_back(std::move(route));
    current = std::move(table);
  });
}

void WebServer::Impl::installRoutes() {
  // Emptied first so that a restart does not append the routes a second time; each addRoute below
  // then copies the growing table once.
  routes.update([](std::shared_ptr<const std::vector<WebRoute>>& current) { current.reset(); });
  addRoute("GET", "/", handleIndex);
  addRoute("GET", "/app.css", handleStylesheet);
  addRoute("GET", "/app.js", handleScript);
  addRoute("GET", "/api/session", [this](const WebRequest& q, WebResponse& r) { handleSession(q, r); });
  addRoute("POST", "/api/login", [this](const WebRequest& q, WebResponse& r) { handleLogin(q, r); });
  addRoute("POST", "/api/logout", [this](const WebRequest& q, WebResponse& r) { handleLogout(q, r); });
  addRoute("GET", "/api/status", [this](const WebRequest& q, WebResponse& r) { handleStatus(*this, q, r); });
  addRoute("GET", "/api/audio", [this](const WebRequest& q, WebResponse& r) { handleAudio(*this, q, r); });
  addRoute("GET", R"(/api/image/(\d+))", [this](const WebRequest& q, WebResponse& r) { handleImage(*this, q, r); });
  addRoute("GET", R"(/api/tile/(\d+)/(\d+)/(\d+))", [this](const WebRequest& q, WebResponse& r) { handleTile(*this, q, r); });
  addRoute("POST", "/api/control", [this](const WebRequest& q, WebResponse& r) { handleControl(*this, q, r); });
  addRoute("GET", "/api/spectrum", [this](const WebRequest& q, WebResponse& r) { handleSpectrum(*this, q, r); });
}

}  // namespace selvane::net
