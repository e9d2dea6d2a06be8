#pragma once
// A fresh private folder under the temporary folder, removed with everything in it at the end
// of the scope.
#include <set>
#include <string>

namespace selvane::testkit {

class ScopedTempDir {
 public:
  ScopedTempDir();
  ~ScopedTempDir();
  ScopedTempDir(const ScopedTempDir&) = delete;
  ScopedTempDir& operator=(const ScopedTempDir&) = delete;

  const std::string& path() const { return path_; }
  // path() + "/" + name
  std::string file(const std::string& name) const;
  // Names of the entries directly inside the folder.
  std::set<std::string> names() const;

 private:
  std::string path_;
};

// Whole-file helpers for tests.
bool writeFile(const std::string& path, const std::string& bytes);
std::string readFile(const std::string& path);  // "" when it cannot be read
bool fileExists(const std::string& path);
// The permission bits (07777) of a file; 0xFFFF when it cannot be examined.
unsigned permissionBits(const std::string& path);

}  // namespace selvane::testkit
