/*
 * Provides a scratch folder for each test that holds a unique directory under the system temp path
 * and deletes it with everything inside when the object is destroyed. Tests build paths inside it
 * with operator/ and list what ended up there with names(). The free helpers write and read whole
 * files in binary mode and report a file's permission bits, so file contents and modes can be
 * checked directly.
 */
#pragma once
// A private scratch folder per test, removed with everything in it afterwards.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>
#include <string>

namespace selvane::testing {

class TempFolder {
 public:
  TempFolder() {
    // mkdtemp overwrites the trailing XXXXXX in place, so the template must sit in a writable
    // buffer, which std::string::data() gives since C++17.
    std::string base = (std::filesystem::temp_directory_path() / "selvane-app-XXXXXX").string();
    // A failure is recorded but construction goes on, and path_ then holds the unreplaced
    // template.
    if (::mkdtemp(base.data()) == nullptr) ADD_FAILURE() << "mkdtemp failed for " << base;
    path_ = base;
  }
  ~TempFolder() {
    // The error_code overload keeps the destructor from throwing when removal fails or the folder
    // never existed.
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  // Copies are deleted so that two objects never remove the same folder.
  TempFolder(const TempFolder&) = delete;
  TempFolder& operator=(const TempFolder&) = delete;

  const std::string& path() const { return path_; }
  // The name is joined with "/" as given, so folder / "a.txt" yields "<path>/a.txt" and a nested
  // name needs its directories made first.
  std::string operator/(const std::string& name) const { return path_ + "/" + name; }

  // Names of the entries directly inside the folder.
  std::set<std::string> names() const {
    std::set<std::string> out;
    // The iteration does not recurse, and the set returns names sorted and without duplicates,
    // which makes a whole listing easy to compare.
    for (const auto& e : std::filesystem::directory_iterator(path_)) {
      out.insert(e.path().filename().string());
    }
    return out;
  }

 private:
  std::string path_;
};

inline void writeText(const std::string& path, const std::string& text) {
  std::ofstream f(path, std::ios::binary | std::ios::trunc);
  f << text;
  // ASSERT_TRUE in a void helper returns only from this helper on failure; the calling test keeps
  // running.
  ASSERT_TRUE(f.good()) << path;
}

inline std::string readText(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  // A file that cannot be opened reads as an empty string, not as an error.
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

inline unsigned permissionBits(const std::string& path) {
  struct stat st {};
  // 0xFFFF lies outside the 07777 mask, so a failed stat never looks like a real mode.
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  // The mask keeps the permission, setuid, setgid and sticky bits and drops the file-type bits, so
  // a plain 0600 file gives 0600.
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace selvane::testing
