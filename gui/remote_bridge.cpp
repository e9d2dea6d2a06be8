#include "gui/remote_bridge.h"

#include <algorithm>

namespace selvane::gui {

RemoteBridge::RemoteBridge() {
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
  const int port = std::clamp(catPort, 0, kCatPortMax);
  std::string error;
  if (!cat_.start(static_cast<std::uint16_t>(port), catBindAll, error)) catError = error;
}

void RemoteBridge::restartCatServer() {
  cat_.stop();
  refreshCatServer();
}

void RemoteBridge::stopServers() { cat_.stop(); }

std::vector<net::ControlRequest> RemoteBridge::takeRequests() {
  std::vector<net::ControlRequest> all;
  // Web requests come first, so a CAT change of the same frame wins.
  if (cat_.isRunning()) {
    std::vector<net::ControlRequest> cat = cat_.takeRequests();
    all.insert(all.end(), std::make_move_iterator(cat.begin()), std::make_move_iterator(cat.end()));
  }
  return all;
}

}  // namespace selvane::gui
