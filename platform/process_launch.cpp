#include "platform/process_launch.h"

#include <signal.h>
#include <spawn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

extern char** environ;

namespace selvane::platform {

bool launchProgram(const std::string& path, long& pid, std::string& error) {
  pid = -1;
  error.clear();
  std::vector<char> file(path.begin(), path.end());
  file.push_back('\0');
  char* argv[] = {file.data(), nullptr};
  pid_t child = -1;
  // This program ignores SIGPIPE (peers that hang up must not end it) and an ignored signal
  // survives exec: the started program gets the default action back.
  posix_spawnattr_t attributes;
  ::posix_spawnattr_init(&attributes);
  sigset_t defaults;
  sigemptyset(&defaults);
  sigaddset(&defaults, SIGPIPE);
  ::posix_spawnattr_setsigdefault(&attributes, &defaults);
  ::posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGDEF);
  // posix_spawn reports a failed exec itself, so a missing or non-executable file is an error
  // here rather than a child that dies at once.
  const int rc = ::posix_spawn(&child, file.data(), nullptr, &attributes, argv, environ);
  ::posix_spawnattr_destroy(&attributes);
  if (rc != 0) {
    error = std::string(std::strerror(rc)) + " (error " + std::to_string(rc) + ")";
    return false;
  }
  pid = static_cast<long>(child);
  return true;
}

bool makeOwnerExecutable(const std::string& path, std::string& error) {
  error.clear();
  if (::chmod(path.c_str(), S_IRWXU) != 0) {
    const int e = errno;
    error = std::string(std::strerror(e)) + " (error " + std::to_string(e) + ")";
    return false;
  }
  return true;
}

bool isOwnRegularFile(const std::string& path) {
  struct stat st {};
  return ::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && st.st_uid == ::geteuid();
}

}  // namespace selvane::platform
