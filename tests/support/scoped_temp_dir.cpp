/*
 * Creates a uniquely named folder with mkdtemp and removes its whole tree on destruction, ignoring
 * errors; free helpers read, write and stat whole files.
 */
#include "tests/support/scoped_temp_dir.h"

#include <sys/stat.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <stdexcept>
#include <vector>

namespace selvane::testkit {

ScopedTempDir::ScopedTempDir() {
  std::string pattern = (std::filesystem::temp_directory_path() / "selvane-test-XXXXXX").string();
  // mkdtemp rewrites the XXXXXX in place, so it needs a writable NUL-terminated buffer.
  std::vector<char> buffer(pattern.begin(), pattern.end());
  buffer.push_back('\0');
  if (!::mkdtemp(buffer.data())) throw std::runtime_error("mkdtemp failed");
  path_ = buffer.data();
}

ScopedTempDir::~ScopedTempDir() {
  std::error_code ignored;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  std::filesystem::remove_all(path_, ignored);
}

std::string ScopedTempDir::file(const std::string& name) const { return path_ + "/" + name; }

std::set<std::string> ScopedTempDir::names() const {
  std::set<std::string> out;
  // The directory_iterator constructor throws if the folder cannot be opened.
  for (const auto& entry : std::filesystem::directory_iterator(path_)) out.insert(entry.path().filename().string());
  return out;
}

bool writeFile(const std::string& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // Converts to false when the open or the write failed.
  return static_cast<bool>(out);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // A file that cannot be opened leaves the stream failed, so the range is empty and the result is
  // "".
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

bool fileExists(const std::string& path) {
  struct stat st {};
  return ::stat(path.c_str(), &st) == 0;
}

unsigned permissionBits(const std::string& path) {
  struct stat st {};
  // 0xFFFF lies outside 07777, so it cannot be mistaken for real permission bits.
  if (::stat(path.c_str(), &st) != 0) return 0xFFFF;
  return static_cast<unsigned>(st.st_mode & 07777);
}

}  // namespace selvane::testkit
