#include "platform/write_probe.h"

#include <fcntl.h>
#include <unistd.h>

namespace selvane::platform {

bool probeWritableFolder(const std::string& dir) {
  if (dir.empty()) return false;
  std::string path = dir + "/.orbalt-write-probe." + std::to_string(static_cast<long>(::getpid()));
  ::unlink(path.c_str());  // a stale probe (or a link planted under its name) goes first
  int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
  if (fd < 0) return false;
  bool ok = ::write(fd, "x", 1) == 1;
  ok = (::close(fd) == 0) && ok;
  ::unlink(path.c_str());
  return ok;
}

}  // namespace selvane::platform
