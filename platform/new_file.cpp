/*
 * NewFileWriter holds at most one open descriptor and its path. create opens a fresh file
 * exclusively, write appends, finish syncs and closes, and abandon or the destructor deletes an
 * unfinished file. publishWithoutReplacing then gives a finished file its final name without
 * overwriting, falling back to a hard link where renameat2 refuses the flag.
 */
#include "platform/new_file.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#ifndef RENAME_NOREPLACE
// The flag passed to the renameat2 system call, for C libraries that do not define it.
#define RENAME_NOREPLACE (1 << 0)
#endif

namespace selvane::platform {

NewFileWriter::~NewFileWriter() { abandon(); }

bool NewFileWriter::create(const std::string& path, unsigned mode, std::string& sysError) {
  sysError.clear();
  // A file left open by an earlier create is removed first.
  abandon();
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC,
                  static_cast<mode_t>(mode));
  if (fd < 0) {
    sysError = std::strerror(errno);
    return false;
  }
  fd_ = fd;
  path_ = path;
  return true;
}

bool NewFileWriter::write(const void* data, size_t size, std::string& sysError) {
  if (fd_ < 0) {
    sysError = "file is not open";
    return false;
  }
  const char* p = static_cast<const char*>(data);
  while (size > 0) {
    // Loops because write may take fewer bytes than asked, and retries on EINTR.
    ssize_t n = ::write(fd_, p, size);
    if (n < 0) {
      if (errno == EINTR) continue;
      sysError = std::strerror(errno);
      return false;
    }
    p += n;
    size -= static_cast<size_t>(n);
  }
  return true;
}

bool NewFileWriter::finish(std::string& sysError) {
  if (fd_ < 0) {
    sysError = "file is not open";
    return false;
  }
  int err = 0;
  // fsync failing with EINVAL or EROFS is not counted as an error. The first error wins, and a
  // close interrupted by EINTR is not counted.
  if (::fsync(fd_) != 0 && errno != EINVAL && errno != EROFS) err = errno;
  if (::close(fd_) != 0 && err == 0 && errno != EINTR) err = errno;
  fd_ = -1;
  if (err != 0) {
    sysError = std::strerror(err);
    ::unlink(path_.c_str());
    path_.clear();
    return false;
  }
  path_.clear();
  return true;
}

void NewFileWriter::abandon() {
  if (fd_ < 0) return;
  ::close(fd_);
  ::unlink(path_.c_str());
  fd_ = -1;
  path_.clear();
}

PublishResult publishWithoutReplacing(const std::string& from, const std::string& to,
                                      std::string& sysError) {
  sysError.clear();
  if (::syscall(SYS_renameat2, AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0)
    return PublishResult::ok;
  if (errno == EEXIST) return PublishResult::nameTaken;
  // Only EINVAL or ENOSYS lead to the link fallback. Any other error is final.
  if (errno != EINVAL && errno != ENOSYS) {
    sysError = std::strerror(errno);
    return PublishResult::failed;
  }
  // No exclusive rename on this file system: a hard link refuses an existing name as well.
  if (::link(from.c_str(), to.c_str()) != 0) {
    if (errno == EEXIST) return PublishResult::nameTaken;
    sysError = std::strerror(errno);
    return PublishResult::failed;
  }
  ::unlink(from.c_str());
  return PublishResult::ok;
}

}  // namespace selvane::platform
