#pragma once
// The web server's shared state and the pieces the route handlers share. Only files of the
// net layer include this (it pulls in the HTTP library).
#include <httplib.h>

#include <atomic>
#include <cstdint>
#include <deque>
#include <exception>
#include <mutex>
#include <string>
#include <thread>

#include <nlohmann/json.hpp>

#include "net/audio_stream_ring.h"
#include "net/web_image.h"
#include "net/web_password.h"
#include "net/web_server.h"
#include "net/web_sessions.h"
#include "net/web_tile_cache.h"

namespace selvane::net {

inline constexpr char kSessionCookieName[] = "orbalt_session";
inline constexpr std::size_t kWebPayloadLimit = 8192;
inline constexpr int kWebIoTimeoutSeconds = 10;
// Each connection holds one worker for as long as it stays open (an audio stream for as long as
// someone listens), so the pool is larger than the library's default, and idle keep-alive
// connections give their worker back after a few seconds.
inline constexpr std::size_t kWebWorkerThreads = 24;
inline constexpr std::size_t kWebKeepAliveMaxRequests = 100;
// Two seconds of 48 kHz audio for the listeners; at most four of them at once.
inline constexpr std::uint64_t kAudioRingSamples = 96000;
inline constexpr std::int32_t kMaxAudioListeners = 4;
inline constexpr int kWebKeepAliveSeconds = 5;

struct WebServer::Impl {
  explicit Impl(Clock clockFn);

  bool start(const WebServerConfig& cfg, std::string& error);
  void stop();
  void installRoutes();

  // True when no sign-in is required or the request's session cookie names a live session.
  bool isAuthorized(const httplib::Request& req);
  // Keeps the newest kControlQueueLimit requests.
  void queueControlRequest(ControlRequest request);

  void handleSession(const httplib::Request& req, httplib::Response& res);
  void handleLogin(const httplib::Request& req, httplib::Response& res);
  void handleLogout(const httplib::Request& req, httplib::Response& res);

  StatusProvider statusProvider;
  SpectrumProvider spectrumProvider;
  const Clock clock;

  mutable std::mutex configMutex;
  WebServerConfig config;
  WebAccessCheck access;
  std::int32_t boundPort = -1;
  PasswordRecord passwordRecord;
  bool passwordRecordValid = false;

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

  std::unique_ptr<httplib::Server> server;
  std::thread listenerThread;
  std::atomic<bool> running{false};
  std::atomic<bool> listenerEnded{false};
};

// Route handlers of the page and the data routes; each data route first answers 401
// "sign in first" when isAuthorized is false.
void handleIndex(const httplib::Request& req, httplib::Response& res);
void handleStylesheet(const httplib::Request& req, httplib::Response& res);
void handleScript(const httplib::Request& req, httplib::Response& res);
void handleStatus(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);
void handleAudio(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);
void handleImage(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);
void handleTile(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);
void handleControl(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);
void handleSpectrum(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res);

// Compact JSON for browsers: sorted keys, UTF-8 kept, invalid UTF-8 replaced by U+FFFD.
std::string browserJson(const nlohmann::json& value);
void replyJson(httplib::Response& res, const nlohmann::json& value, int status = 200);
// {"error": message} with the given status.
void replyJsonError(httplib::Response& res, const std::string& message, int status);

// Post-routing hook: the four security headers on every response.
void addSecurityHeaders(const httplib::Request& req, httplib::Response& res);
// Exception hook: one standard-error line and a 500 {"error", "path"} reply.
void onHandlerException(const httplib::Request& req, httplib::Response& res, std::exception_ptr ep);

}  // namespace selvane::net
