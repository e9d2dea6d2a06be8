#pragma once
// What the window needs of the remote control (web server, CAT server, published status).
// Until those servers are built in, their settings are kept and saved but no server starts,
// nothing is published and no remote request arrives.
#include <cstddef>
#include <string>

namespace selvane::gui {

struct WebSettings {
  bool enabled = false;
  std::string bindAddress = "127.0.0.1";
  int port = 8073;
  std::string username = "admin";
  std::string passwordRecord;
};

class RemoteBridge {
 public:
  bool webRunning() const { return false; }
  void pushAudio(const float* samples, size_t count) {
    (void)samples;
    (void)count;
  }
  // (Re)starts or stops the web server after its settings changed.
  void applyWebSettings() { webStatus.clear(); }
  // Starts or stops the CAT server after its settings changed.
  void refreshCatServer() { catStatus.clear(); }
  // Stops both servers (first step of the window's destruction).
  void stopServers() {}

  WebSettings web;
  std::string webStatus;
  bool catEnabled = false;
  bool catBindAll = false;
  int catPort = 4532;
  std::string catStatus;
};

}  // namespace selvane::gui
