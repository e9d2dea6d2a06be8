// /api/session, /api/login, /api/logout and the session check of every protected route.
#include "net/web_server_impl.h"

namespace selvane::net {
namespace {

std::string signInCookie(const std::string& token) {
  return std::string(kSessionCookieName) + "=" + token + sessionCookieAttributes();
}

std::string signOutCookie() {
  return std::string(kSessionCookieName) + "=" + sessionCookieAttributes() + "; Max-Age=0";
}

void replyBlocked(WebResponse& res, SignInThrottle& throttle, const std::string& client, std::int64_t now) {
  res.setHeader("Retry-After", std::to_string(throttle.retryAfter(client, now)));
  replyJsonError(res, "too many failed sign-in attempts; try again later", 429);
}

// An admitted attempt counts as a failure until its password was checked; one that never was
// (the derivation queue was full, or the server stopped first) is taken back when the last
// copy of the work holding it goes.
class AttemptTicket {
 public:
  AttemptTicket(SignInThrottle& throttle, std::string client, std::int64_t runStart)
      : throttle_(throttle), client_(std::move(client)), runStart_(runStart) {}
  ~AttemptTicket() {
    if (!checked_) throttle_.withdrawAttempt(client_, runStart_);
  }
  AttemptTicket(const AttemptTicket&) = delete;
  AttemptTicket& operator=(const AttemptTicket&) = delete;
  void markChecked() { checked_ = true; }

 private:
  SignInThrottle& throttle_;
  const std::string client_;
  const std::int64_t runStart_;
  bool checked_ = false;
};

}  // namespace

bool WebServer::Impl::isAuthorized(const WebRequest& req) {
  if (req.authorized) return *req.authorized;
  return checkSession(req);
}

bool WebServer::Impl::checkSession(const WebRequest& req) {
  if (!authRequired.load(std::memory_order_acquire)) return true;
  const std::string token = cookieValue(req.header("Cookie"), kSessionCookieName);
  return sessions.validate(token, clock());
}

void WebServer::Impl::handleSession(const WebRequest& req, WebResponse& res) {
  WebAccessCheck check;
  {
    std::lock_guard<std::mutex> lock(configMutex);
    check = access;
  }
  replyJson(res, nlohmann::json{{"authRequired", check.authRequired},
                                {"authenticated", isAuthorized(req)},
                                {"reachableOffMachine", check.reachableOffMachine}});
}

void WebServer::Impl::handleLogin(const WebRequest& req, WebResponse& res) {
  const std::string contentType = req.header("Content-Type");
  if (contentType.size() < 16 || contentType.compare(0, 16, "application/json") != 0) {
    replyJsonError(res, "expected a JSON body", 415);
    return;
  }
  const std::string client = req.remoteAddr;
  const std::int64_t now = clock();
  if (!throttle.allowed(client, now)) {
    replyBlocked(res, throttle, client, now);
    return;
  }
  const nlohmann::json body = nlohmann::json::parse(req.body, nullptr, false);
  std::string username, password;
  bool readable = body.is_object();
  if (readable) {
    auto takeString = [&](const char* key, std::string& into) {
      const auto it = body.find(key);
      if (it == body.end()) return true;
      if (!it->is_string()) return false;
      into = it->get<std::string>();
      return true;
    };
    readable = takeString("username", username) && takeString("password", password);
  }
  if (!readable) {
    replyJsonError(res, "malformed request", 400);
    return;
  }
  PasswordRecord record;
  std::string storedUser;
  {
    std::lock_guard<std::mutex> lock(configMutex);
    if (!passwordRecordValid) {
      replyJsonError(res, "no password is set on this receiver", 409);
      return;
    }
    record = passwordRecord;
    storedUser = config.username;
  }
  // Attempts from one address may be queued or running at once: each is counted now, before
  // its password is checked, so the ones in flight cannot pass the check together.
  std::int64_t runStart = 0;
  if (!throttle.admitAttempt(client, now, runStart)) {
    replyBlocked(res, throttle, client, now);
    return;
  }
  auto ticket = std::make_shared<AttemptTicket>(throttle, client, runStart);
  // The key derivation takes a good part of a second: it runs on the worker pool, and the
  // rest of the sign-in with it.
  res.slowWork = [this, username = std::move(username), password = std::move(password),
                  storedUser = std::move(storedUser), record = std::move(record), client, now,
                  ticket](WebResponse& out) {
    try {
      std::string error;
      const bool good = verifyCredentials(username, password, storedUser, record, error);
      ticket->markChecked();
      if (!good) {
        replyJsonError(out, "wrong user name or password", 401);
        return;
      }
      std::string token;
      if (!sessions.create(now, token, error)) {
        replyJsonError(out, "could not create a session (" + error + ")", 500);
        return;
      }
      throttle.forget(client);
      out.setHeader("Set-Cookie", signInCookie(token));
      replyJson(out, nlohmann::json{{"ok", true}});
    } catch (...) {
      WebRequest login;
      login.method = "POST";
      login.path = login.target = "/api/login";
      onHandlerException(login, out, std::current_exception());
    }
  };
}

void WebServer::Impl::handleLogout(const WebRequest& req, WebResponse& res) {
  sessions.revoke(cookieValue(req.header("Cookie"), kSessionCookieName));
  res.setHeader("Set-Cookie", signOutCookie());
  replyJson(res, nlohmann::json{{"ok", true}});
}

}  // namespace selvane::net
