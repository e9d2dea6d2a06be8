#pragma once
// The web server's shared state and the pieces the route handlers share. Only files of the
// net layer (and their tests) include this.
#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <regex>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "net/audio_stream_ring.h"
#include "net/read_mostly.h"
#include "net/web_http.h"
#include "net/web_image.h"
#include "net/web_password.h"
#include "net/web_server.h"
#include "net/web_sessions.h"
#include "net/web_tile_cache.h"

namespace selvane::net {

inline constexpr char kSessionCookieName[] = "orbalt_session";
inline constexpr std::size_t kWebPayloadLimit = 8192;
inline constexpr std::size_t kWebHeaderLimit = 8192;
inline constexpr int kWebIoTimeoutSeconds = 10;
// Connections cost a socket and a few kilobytes each, never a thread; these caps bound them.
inline constexpr std::size_t kWebMaxConnections = 512;
inline constexpr std::size_t kWebMaxConnectionsPerAddress = 128;
// Sign-ins wait for their key derivation on a few workers; a burst beyond the queue gets 503.
inline constexpr std::size_t kWebWorkerThreads = 2;
inline constexpr std::size_t kWebWorkerQueue = 8;
// Two seconds of 48 kHz audio for the listeners; at most four of them at once.
inline constexpr std::uint64_t kAudioRingSamples = 96000;
inline constexpr std::int32_t kMaxAudioListeners = 4;
inline constexpr int kWebKeepAliveSeconds = 5;

class WebEngine;

using RouteHandler = std::function<void(const WebRequest&, WebResponse&)>;

struct WebRoute {
  std::string method;  // "GET" (HEAD uses these too) or "POST"
  std::regex path;     // matched against the whole decoded path
  RouteHandler handler;
  // Read off the pattern so that most paths are told apart without running the regex: a
  // pattern without special characters is compared as text, and any other is tried only on
  // paths that start with its literal beginning.
  bool literal = false;
  std::string prefix;
};

// The route's pattern as text when it has no special characters, else its literal beginning
// (possibly empty): every path the pattern matches starts with it.
WebRoute makeWebRoute(const std::string& method, const std::string& pattern, RouteHandler handler);
// Whether the route takes the path, with its match ([0] the whole path, then the groups).
bool matchWebRoute(const WebRoute& route, const std::string& path, std::vector<std::string>& matches);

struct WebServer::Impl {
  explicit Impl(Clock clockFn);
  ~Impl();

  bool start(const WebServerConfig& cfg, std::string& error);
  void stop();
  void installRoutes();
  // Appends a route after those installed (tests add failing ones); the table is read by the
  // I/O threads through a snapshot, so this may run while serving.
  void addRoute(const std::string& method, const std::string& path, RouteHandler handler);

  // One complete request: the Host check, the route table in order, the exception hook and
  // the security headers.
  void handle(WebRequest& req, WebResponse& res);
  // The replies the engine gives itself before any route (malformed, too large, busy).
  void refuse(const WebRequest& req, WebResponse& res);

  // True when no sign-in is required or the request's session cookie names a live session;
  // the answer taken for the request before routing when there is one.
  bool isAuthorized(const WebRequest& req);
  bool checkSession(const WebRequest& req);
  // The engine's question, asked from a request's head: the session check, for a request that
  // passes the Host check.
  bool authorizeRequest(const WebRequest& req);
  bool passesHostCheck(const WebRequest& req);
  // Keeps the newest kControlQueueLimit requests.
  void queueControlRequest(ControlRequest request);

  void handleSession(const WebRequest& req, WebResponse& res);
  void handleLogin(const WebRequest& req, WebResponse& res);
  void handleLogout(const WebRequest& req, WebResponse& res);

  StatusProvider statusProvider;
  SpectrumProvider spectrumProvider;
  StatusGeneration statusGeneration;
  const Clock clock;

  // Told apart from every other server in this process, and each start from the one before,
  // for what the I/O threads keep of it.
  const std::uint64_t instance;
  std::atomic<std::uint64_t> startCount{0};

  // The last serialised status body and the generation it was built at (or after). Each I/O
  // thread keeps the body it served last and comes here only when the generation has moved.
  std::mutex statusBodyMutex;
  std::uint64_t statusBodyGeneration = 0;
  std::shared_ptr<const std::string> statusBody;
  // The status body for this request: from the cache while the generation stands. The
  // reference stays good until this thread asks again.
  const std::string& currentStatusBody();
  // The last fresh spectrum body and the row number it carries (kept per thread the same way).
  std::mutex spectrumBodyMutex;
  std::uint64_t spectrumBodySeq = 0;
  std::shared_ptr<const std::string> spectrumBody;

  mutable std::mutex configMutex;
  WebServerConfig config;
  WebAccessCheck access;
  std::int32_t boundPort = -1;
  PasswordRecord passwordRecord;
  bool passwordRecordValid = false;
  // access.authRequired, for the checks of every request; set with access by start, which no
  // request overlaps.
  std::atomic<bool> authRequired{false};

  SessionStore sessions;
  SignInThrottle throttle;

  std::mutex controlMutex;
  std::deque<ControlRequest> controlQueue;

  std::mutex imagesMutex;
  std::vector<WebImage> images;
  WebTileCache tiles;
  AudioStreamRing audioRing{kAudioRingSamples};

  std::atomic<std::int32_t> audioListeners{0};
  std::atomic<std::uint64_t> lastSpectrumSeq{0};

  ReadMostly<std::shared_ptr<const std::vector<WebRoute>>> routes;

  std::unique_ptr<WebEngine> engine;
  std::atomic<bool> running{false};
};

// Route handlers of the page and the data routes; each data route first answers 401
// "sign in first" when isAuthorized is false.
void handleIndex(const WebRequest& req, WebResponse& res);
void handleStylesheet(const WebRequest& req, WebResponse& res);
void handleScript(const WebRequest& req, WebResponse& res);
void handleStatus(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);
void handleAudio(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);
void handleImage(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);
void handleTile(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);
void handleControl(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);
void handleSpectrum(WebServer::Impl& impl, const WebRequest& req, WebResponse& res);

// Compact JSON for browsers: sorted keys, UTF-8 kept, invalid UTF-8 replaced by U+FFFD.
std::string browserJson(const nlohmann::json& value);
void replyJson(WebResponse& res, const nlohmann::json& value, int status = 200);
// {"error": message} with the given status.
void replyJsonError(WebResponse& res, const std::string& message, int status);

// Post-routing hook: the four security headers on every response.
void addSecurityHeaders(const WebRequest& req, WebResponse& res);
// Exception hook: one standard-error line and a 500 {"error", "path"} reply.
void onHandlerException(const WebRequest& req, WebResponse& res, std::exception_ptr ep);

}  // namespace selvane::net
