#pragma once
// The configuration file of the window: where it lives and the autosave's view of it.
#include <string>

#include "app/config.h"

namespace selvane::gui {

struct ConfigFileSection {
  std::string path;  // empty: no configuration or bookmarks file is touched
  bool report = false;  // print the "config applied" line of test runs
  app::Config saved;    // what the file holds
  app::Config pending;  // the last changed snapshot waiting for the quiet period
  double changedAt = -1.0;
};

}  // namespace selvane::gui
