#pragma once
// The program update check's settings in the window.
namespace selvane::gui {

struct UpdatesSection {
  bool checkEnabled = true;
};

}  // namespace selvane::gui
