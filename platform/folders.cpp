/*
 * Finds the settings, data, temporary and executable locations from environment variables and the
 * system, each with a fixed fallback order, and prepares private folders. envValue treats an unset
 * variable and an empty one alike, so an empty variable falls through to the next choice.
 */
#include "platform/folders.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <signal.h>
#include <sys/stat.h>
#include <sys/utsname.h>
#include <unistd.h>

namespace selvane::platform {

std::string envValue(const char* name) {
  const char* v = std::getenv(name);
  return v ? std::string(v) : std::string();
}

std::string appDataFolder() {
  std::string v = envValue("APPDATA");
  if (!v.empty()) return v;
  v = envValue("XDG_CONFIG_HOME");
  if (!v.empty()) return v;
  v = envValue("HOME");
  if (!v.empty()) return v + "/.config";
  return ".";
}

std::string localAppDataFolder() {
  std::string v = envValue("LOCALAPPDATA");
  if (!v.empty()) return v;
  v = envValue("XDG_DATA_HOME");
  if (!v.empty()) return v;
  v = envValue("HOME");
  if (!v.empty()) return v + "/.local/share";
  return std::string();
}

std::string tempFolder() {
  std::string v = envValue("TEMP");
  if (!v.empty()) return v;
  v = envValue("TMPDIR");
  if (!v.empty()) return v;
  return "/tmp";
}

bool ensurePrivateFolder(const std::string& path, std::string& error) {
  error.clear();
  if (path.empty()) {
    error = "no folder given";
    return false;
  }
  // An existing entry is not an error here; the checks below decide whether it can be used.
  if (::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = "cannot create " + path + ": " + std::strerror(errno);
    return false;
  }
  struct stat st {};
  // lstat does not follow links, so a link to a directory fails the directory test.
  if (::lstat(path.c_str(), &st) != 0) {
    error = "cannot inspect " + path + ": " + std::strerror(errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode)) {
    error = path + " is not a real folder";
    return false;
  }
  if (st.st_uid != ::geteuid()) {
    error = path + " belongs to another user";
    return false;
  }
  // Only group or other bits trigger chmod: mode 0755 gives 0755 & 077 = 055, so it becomes 0700,
  // while 0700 is left alone.
  if ((st.st_mode & 077) != 0 && ::chmod(path.c_str(), 0700) != 0) {
    error = "cannot make " + path + " private: " + std::strerror(errno);
    return false;
  }
  return true;
}

std::string executablePath() {
  char buf[PATH_MAX];
  // readlink adds no terminator, so the returned length sizes the string.
  ssize_t n = ::readlink("/proc/self/exe", buf, sizeof buf - 1);
  if (n <= 0) return std::string();
  return std::string(buf, static_cast<size_t>(n));
}

std::string executableFolder() {
  std::string exe = executablePath();
  if (exe.empty()) return std::string();
  return std::filesystem::path(exe).parent_path().string();
}

std::string osVersion() {
  struct utsname u {};
  if (::uname(&u) != 0) return "unknown";
  return std::string(u.sysname) + " " + u.release + " " + u.machine;
}

long processId() { return static_cast<long>(::getpid()); }

bool processExists(long pid) {
  if (pid <= 0 || pid > INT_MAX) return false;
  // Signal 0 only checks whether the process exists. Any failure other than ESRCH, such as EPERM
  // for another user's process, still counts as existing.
  return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno != ESRCH;
}

}  // namespace selvane::platform
