#pragma once
// The embedded web server through which browsers watch and drive the receiver. A thin facade
// over a private implementation, so the window never sees the HTTP engine. The window's
// thread calls every operation here; route handlers run on the engine's I/O threads (the
// sign-in's key derivation on its worker pool).
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "net/remote_records.h"
#include "net/web_access.h"
#include "net/web_image.h"
#include "net/web_tile_cache.h"

namespace selvane::net {

class WebServer {
 public:
  using StatusProvider = std::function<RadioStatus()>;
  // Fills the snapshot and returns true when a row newer than the snapshot's seq exists.
  using SpectrumProvider = std::function<bool(SpectrumSnapshot&)>;
  // A number that moves on with every publish of the status, no later than the status provider
  // returns the new record: the status body is then serialised once per publish, not per request.
  using StatusGeneration = std::function<std::uint64_t()>;
  // Whole seconds since the Unix epoch.
  using Clock = std::function<std::int64_t()>;

  static constexpr std::size_t kControlQueueLimit = 64;

  WebServer();
  // Sessions and the sign-in throttle read "now" from this clock (tests step it by hand).
  explicit WebServer(Clock clock);
  ~WebServer();
  WebServer(const WebServer&) = delete;
  WebServer& operator=(const WebServer&) = delete;

  // Validates, binds and serves; a start while serving is a restart. False with the reason.
  bool start(const WebServerConfig& config, std::string& error);
  void stop();
  bool isRunning() const;
  std::int32_t boundPort() const;
  WebAccessCheck bindInfo() const;
  std::uint64_t sessionCount() const;
  void clearSessions();
  std::int32_t audioListenerCount() const;

  // Refused (false, nothing changed) while the server runs.
  bool setStatusProvider(StatusProvider provider);
  bool setSpectrumProvider(SpectrumProvider provider);
  // Without one (the default) every status request asks the status provider.
  bool setStatusGeneration(StatusGeneration generation);

  // Every queued control request in arrival order; the queue is left empty.
  std::vector<ControlRequest> takeControlRequests();

  // Appends mono 48 kHz samples for the audio listeners (the window's thread, once per frame).
  void pushAudio(const float* samples, std::uint64_t count);
  // Replaces the decoded pictures the picture route serves.
  void setImages(std::vector<WebImage> images);
  // Map tiles: an answer for a queued tile, the queued requests, and a clear when the basemap
  // changed.
  void putTile(std::uint32_t z, std::uint32_t x, std::uint32_t y, std::vector<std::uint8_t> bytes);
  std::vector<TileRequest> takeTileRequests();
  void clearTiles();

  struct Impl;
  // For the route handlers and tests inside the net layer.
  Impl& impl() { return *impl_; }

 private:
  std::unique_ptr<Impl> impl_;
};

// This machine's IPv4 addresses other than 127.x, each once, for showing reachable URLs.
std::vector<std::string> localIpv4Addresses();

// Parses a Cookie header: the value of the named cookie, empty when absent.
std::string cookieValue(const std::string& cookieHeader, const std::string& name);

// Appended after "orbalt_session=<token>" in the session cookie.
std::string sessionCookieAttributes();

}  // namespace selvane::net
