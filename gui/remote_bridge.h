#pragma once
// What the window needs of the remote control (web server, CAT server, published status).
// The web server runs from the settings of the "Web access" section; the CAT server's settings
// are kept and saved but it does not start yet, and nothing is published.
#include <cstddef>
#include <string>

#include "gui/web_access_section.h"
#include "net/web_server.h"

namespace selvane::gui {

using WebSettings = net::WebServerConfig;

class RemoteBridge {
 public:
  bool webRunning() const { return webServer.isRunning(); }
  void pushAudio(const float* samples, size_t count) {
    (void)samples;
    (void)count;
  }
  // Settings just read from config.json: the section's fields follow them, then they apply.
  void loadWebSettings() {
    loadWebFields(webPanel, web);
    applyWebSettings();
  }
  // (Re)starts or stops the web server after its settings changed.
  void applyWebSettings() { gui::applyWebSettings(webPanel, web, webServer); }
  // Starts or stops the CAT server after its settings changed.
  void refreshCatServer() { catStatus.clear(); }
  // Stops both servers (first step of the window's destruction).
  void stopServers() { webServer.stop(); }

  WebSettings web;
  net::WebServer webServer;
  WebAccessSection webPanel;
  bool catEnabled = false;
  bool catBindAll = false;
  int catPort = 4532;
  std::string catStatus;
};

}  // namespace selvane::gui
