#pragma once
// Stored stations (bookmarks.json): a list kept in ascending frequency order.
#include <cstddef>
#include <string>
#include <vector>

namespace selvane::app {

struct Bookmark {
  std::string name;  // UTF-8 label; may be empty
  double freqHz = 0.0;
  std::string mode = "WFM";  // demodulator mode name, not checked here
  double bandwidthHz = 150000.0;
};

// APPDATA (or ".") / "orbalt" / "bookmarks.json".
std::string bookmarksPath();

class BookmarkList {
 public:
  // Makes the name unique ("Name (2)", "Name (3)", ...), inserts at its sorted place and
  // returns the index.
  int add(Bookmark b);
  // Inserts after the last bookmark whose frequency is <= b.freqHz; returns the index.
  size_t insertSorted(Bookmark b);
  // False (nothing changes) when index is out of range.
  bool removeAt(size_t index);

  // A missing file gives an empty list and success; any failure leaves the list empty with one
  // "bookmarks: " text in error.
  bool load(const std::string& path, std::string& error);
  // Atomic write; the previous file is untouched by any failure.
  bool save(const std::string& path, std::string& error) const;

  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  const Bookmark& operator[](size_t index) const { return items_[index]; }
  const Bookmark& at(size_t index) const { return items_.at(index); }
  std::vector<Bookmark>::const_iterator begin() const { return items_.begin(); }
  std::vector<Bookmark>::const_iterator end() const { return items_.end(); }
  const std::vector<Bookmark>& entries() const { return items_; }

 private:
  bool nameTaken(const std::string& name) const;

  std::vector<Bookmark> items_;
};

}  // namespace selvane::app
