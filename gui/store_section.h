#pragma once
// The plugin store entry of the menu column: catalogue address and the browser's visibility.
#include <string>

namespace selvane::gui {

struct StoreSection {
  std::string catalogueUrl;
  char catalogueUrlInput[512] = {};
  bool browserOpen = false;
  bool browserShown = false;  // drawn this frame
};

}  // namespace selvane::gui
