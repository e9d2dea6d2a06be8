#pragma once
// The window's side of the remote control: the web server with its "Web access" section, the
// CAT server with its settings, the status and spectrum published for both, and the queued
// requests they bring in.
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "gui/published_status.h"
#include "gui/web_access_section.h"
#include "gui/web_publishing.h"
#include "net/cat_server.h"
#include "net/remote_records.h"
#include "net/web_server.h"

namespace selvane::gui {

using WebSettings = net::WebServerConfig;

inline constexpr int kCatPortMin = 1024;
inline constexpr int kCatPortMax = 65535;

class RemoteBridge {
 public:
  // Installs the status and spectrum providers before any server can start.
  RemoteBridge();
  ~RemoteBridge();
  RemoteBridge(const RemoteBridge&) = delete;
  RemoteBridge& operator=(const RemoteBridge&) = delete;

  bool webRunning() const { return webServer.isRunning(); }
  void pushAudio(const float* samples, size_t count) { webServer.pushAudio(samples, count); }
  // Settings just read from config.json: the section's fields follow them, then they apply.
  void loadWebSettings() {
    loadWebFields(webPanel, web);
    applyWebSettings();
  }
  // (Re)starts or stops the web server after its settings changed.
  void applyWebSettings() { gui::applyWebSettings(webPanel, web, webServer); }

  // Brings the CAT server in line with its settings: stopped when disabled, started when
  // enabled and not running (a failure lands in catError), left alone when already running.
  void refreshCatServer();
  // Stops and refreshes: a changed port or reach takes effect.
  void restartCatServer();
  // Stops both servers (first step of the window's destruction).
  void stopServers();

  // Every queued web request, then (only while the CAT server runs) every CAT request, each in
  // arrival order.
  std::vector<net::ControlRequest> takeRequests();

  PublishedStatus& published() { return published_; }
  const net::CatServer& catServer() const { return cat_; }

  WebSettings web;
  net::WebServer webServer;
  WebAccessSection webPanel;
  bool catEnabled = false;
  bool catBindAll = false;
  int catPort = 4532;
  std::string catError;

  // The revisions of the pictures last handed to the web server, at their positions.
  std::vector<std::uint64_t> publishedImageRevisions;
  // The basemap the web tile cache was filled from.
  WebTilePump tilePump;

 private:
  PublishedStatus published_;
  net::CatServer cat_;
};

}  // namespace selvane::gui
