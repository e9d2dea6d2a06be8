#include "platform/file_io.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace selvane::platform {

namespace {

std::string errnoText(int err) { return std::strerror(err); }

// Writes all of data to fd, retrying short writes and interruptions.
bool writeAll(int fd, const std::string& data, int& err) {
  const char* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      err = errno;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

// Writes, flushes to the disk and closes fd; false (fd closed) with the first error.
bool finishFile(int fd, const std::string& data, std::string& sysError) {
  int err = 0;
  bool ok = writeAll(fd, data, err);
  if (ok && ::fsync(fd) != 0 && errno != EINVAL && errno != EROFS) {
    // EINVAL/EROFS: the file system does not support syncing; the data is written all the same.
    err = errno;
    ok = false;
  }
  if (::close(fd) != 0 && ok && errno != EINTR) {
    err = errno;
    ok = false;
  }
  if (!ok) sysError = errnoText(err);
  return ok;
}

}  // namespace

PathKind pathKind(const std::string& path) {
  struct stat st {};
  if (::stat(path.c_str(), &st) != 0) return PathKind::missing;
  if (S_ISREG(st.st_mode)) return PathKind::regular;
  if (S_ISDIR(st.st_mode)) return PathKind::directory;
  return PathKind::other;
}

ReadResult readRegularFile(const std::string& path, std::string& data, std::string& sysError) {
  data.clear();
  sysError.clear();
  // Look before opening: opening some devices has side effects.
  struct stat st {};
  if (::stat(path.c_str(), &st) == 0) {
    if (S_ISDIR(st.st_mode)) return ReadResult::directory;
    if (!S_ISREG(st.st_mode)) return ReadResult::notRegular;
  }
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOCTTY | O_NONBLOCK);
  if (fd < 0) {
    sysError = errnoText(errno);
    return ReadResult::openFailed;
  }
  // The object may have been swapped between stat and open.
  if (::fstat(fd, &st) != 0) {
    sysError = errnoText(errno);
    ::close(fd);
    return ReadResult::openFailed;
  }
  if (!S_ISREG(st.st_mode)) {
    ::close(fd);
    return S_ISDIR(st.st_mode) ? ReadResult::directory : ReadResult::notRegular;
  }
  if (st.st_size > 0) data.reserve(static_cast<size_t>(st.st_size));
  char buf[65536];
  for (;;) {
    ssize_t n = ::read(fd, buf, sizeof buf);
    if (n < 0) {
      if (errno == EINTR) continue;
      sysError = errnoText(errno);
      ::close(fd);
      data.clear();
      return ReadResult::readFailed;
    }
    if (n == 0) break;
    data.append(buf, static_cast<size_t>(n));
  }
  ::close(fd);
  return ReadResult::ok;
}

WriteResult writeNewFile(const std::string& path, const std::string& data, unsigned mode,
                         std::string& sysError) {
  sysError.clear();
  // A leftover of a crashed writer with the same name (or a planted link) goes first, so the
  // file is always new, ours, and has exactly the requested permissions.
  // Something that cannot be unlinked (a directory) makes the exclusive create below fail.
  ::unlink(path.c_str());
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) {
    sysError = errnoText(errno);
    return WriteResult::createFailed;
  }
  if (!finishFile(fd, data, sysError)) {
    ::unlink(path.c_str());
    return WriteResult::writeFailed;
  }
  return WriteResult::ok;
}

bool replaceFile(const std::string& from, const std::string& to, std::string& sysError) {
  sysError.clear();
  if (::rename(from.c_str(), to.c_str()) != 0) {
    sysError = errnoText(errno);
    return false;
  }
  return true;
}

void removeFileQuietly(const std::string& path) { ::unlink(path.c_str()); }

void removeRegularFileQuietly(const std::string& path) {
  struct stat st {};
  // unlink never follows the last component, so a swap after the check removes only a name.
  if (::lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode)) ::unlink(path.c_str());
}

KeepResult keepCopy(const std::string& path, const std::string& copyPath, unsigned mode,
                    std::string& sysError) {
  sysError.clear();
  if (::link(path.c_str(), copyPath.c_str()) == 0) return KeepResult::kept;
  if (errno == EEXIST) return KeepResult::nameTaken;
  // No hard links here (file system, link protection): copy the bytes instead.
  std::string data;
  switch (readRegularFile(path, data, sysError)) {
    case ReadResult::ok:
      break;
    case ReadResult::directory:
    case ReadResult::notRegular:
      sysError = "not a regular file";
      return KeepResult::failed;
    default:
      return KeepResult::failed;
  }
  int fd = ::open(copyPath.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) {
    if (errno == EEXIST) return KeepResult::nameTaken;
    sysError = errnoText(errno);
    return KeepResult::failed;
  }
  if (!finishFile(fd, data, sysError)) {
    ::unlink(copyPath.c_str());
    return KeepResult::failed;
  }
  return KeepResult::kept;
}

}  // namespace selvane::platform
