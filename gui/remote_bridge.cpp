/*
 * Connects both servers to published_. The web server gets status, generation and spectrum
 * providers, and the CAT server a status provider. The CAT server follows catEnabled, and starting
 * it clears or sets catError. takeRequests puts CAT requests after web ones, and the destructor
 * stops both servers.
 */
#include "gui/remote_bridge.h"

#include <algorithm>

namespace selvane::gui {

RemoteBridge::RemoteBridge() {
  webServer.setStatusProvider([this] { return published_.status(); });
  webServer.setStatusGeneration([this] { return published_.generation(); });
  webServer.setSpectrumProvider(
      [this](net::SpectrumSnapshot& snapshot) { return published_.spectrumSince(snapshot); });
  cat_.setStatusProvider([this] { return published_.status(); });
}

RemoteBridge::~RemoteBridge() { stopServers(); }

void RemoteBridge::refreshCatServer() {
  catError.clear();
  if (!catEnabled) {
    cat_.stop();
    return;
  }
  if (cat_.isRunning()) return;
  // Clamping into 0..65535 keeps the uint16 cast from wrapping. For example, 70000 becomes 65535.
  const int port = std::clamp(catPort, 0, kCatPortMax);
  std::string error;
  if (!cat_.start(static_cast<std::uint16_t>(port), catBindAll, error)) catError = error;
}

void RemoteBridge::restartCatServer() {
  cat_.stop();
  refreshCatServer();
}

void RemoteBridge::stopServers() {
  webServer.stop();
  cat_.stop();
}

std::vector<net::ControlRequest> RemoteBridge::takeRequests() {
  // Web requests come first, so a CAT change of the same frame wins.
  std::vector<net::ControlRequest> all = webServer.takeControlRequests();
  // CAT requests are collected only while its server is running.
  if (cat_.isRunning()) {
    std::vector<net::ControlRequest> cat = cat_.takeRequests();
    all.insert(all.end(), std::make_move_iterator(cat.begin()), std::make_move_iterator(cat.end()));
  }
  return all;
}

}  // namespace selvane::gui
