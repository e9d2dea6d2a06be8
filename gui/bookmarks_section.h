#pragma once
// The Bookmarks panel: the list, where it is saved and the name being typed.
#include <string>

#include "app/bookmarks.h"

namespace selvane::gui {

struct BookmarksSection {
  app::BookmarkList list;
  std::string path;  // empty: never saved
  std::string error;
  bool unsaved = false;  // changed by remote requests; written once after the frame's requests
  char nameInput[128] = {};
};

}  // namespace selvane::gui
