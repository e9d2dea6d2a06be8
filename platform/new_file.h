#pragma once
// Writing a file that must appear whole or not at all, and never in place of another file:
// the bytes go to a fresh temporary file, which is then given its final name only when no file
// of that name exists.
#include <cstddef>
#include <string>

namespace selvane::platform {

// A file created afresh (never following or reusing an existing name), written in pieces.
class NewFileWriter {
 public:
  NewFileWriter() = default;
  ~NewFileWriter();  // an unfinished file is removed
  NewFileWriter(const NewFileWriter&) = delete;
  NewFileWriter& operator=(const NewFileWriter&) = delete;

  // Creates path exclusively with the permission bits `mode` (minus the umask).
  bool create(const std::string& path, unsigned mode, std::string& sysError);
  // Appends bytes; false with the system's message (the file stays until finish/abandon).
  bool write(const void* data, size_t size, std::string& sysError);
  // Flushes to the disk and closes. On failure the file is removed.
  bool finish(std::string& sysError);
  // Closes and removes the file.
  void abandon();

 private:
  int fd_ = -1;
  std::string path_;
};

enum class PublishResult {
  ok,
  nameTaken,  // `to` exists already; nothing was changed
  failed,
};

// Gives the file `from` the name `to` unless that name is taken (atomic where the file system
// allows it). `from` is left in place on nameTaken and failed.
PublishResult publishWithoutReplacing(const std::string& from, const std::string& to,
                                      std::string& sysError);

}  // namespace selvane::platform
