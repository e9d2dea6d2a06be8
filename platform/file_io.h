#pragma once
// Small file operations for the settings files: whole-file reads that never block on special
// files, private file creation, atomic replacement and keeping a copy of a file.
#include <string>

namespace selvane::platform {

enum class PathKind {
  missing,    // does not exist, or its status cannot be determined
  regular,    // regular file (links followed)
  directory,  // directory (links followed)
  other,      // FIFO, device, socket, ...
};

// Kind of the object at path, following symbolic links.
PathKind pathKind(const std::string& path);

enum class ReadResult {
  ok,
  directory,   // the path names a directory
  notRegular,  // anything else that is not a regular file
  openFailed,  // open(2) failed (missing, permissions, ...)
  readFailed,  // read(2) failed part-way
};

// Reads the whole regular file at path into data. The file is opened without blocking, so a FIFO
// or device never hangs the caller, and is checked to be a regular file after opening.
// sysError receives the system's message on openFailed / readFailed.
ReadResult readRegularFile(const std::string& path, std::string& data, std::string& sysError);

enum class WriteResult {
  ok,
  createFailed,  // the file could not be created
  writeFailed,   // writing, flushing or closing failed; the file has been removed
};

// Creates path afresh (a stale file or link of that name is removed first, and the final
// component is never followed) with the permission bits `mode` (minus the umask), writes data,
// flushes it to the disk and closes it. On writeFailed the file is removed again.
WriteResult writeNewFile(const std::string& path, const std::string& data, unsigned mode,
                         std::string& sysError);

// rename(2): replaces `to` atomically. False with the system's message.
bool replaceFile(const std::string& from, const std::string& to, std::string& sysError);

// Removes a file, ignoring errors.
void removeFileQuietly(const std::string& path);

// Removes path only when it is a regular file itself (a link, even one to a regular file, and
// anything else are left alone). Errors are ignored.
void removeRegularFileQuietly(const std::string& path);

enum class KeepResult {
  kept,
  nameTaken,  // copyPath already exists; nothing was changed
  failed,
};

// Keeps the present contents of the regular file `path` under the new name `copyPath`, which
// must not exist yet (an existing file is never overwritten). A hard link is used where the
// file system allows it, else a byte copy created with `mode`.
KeepResult keepCopy(const std::string& path, const std::string& copyPath, unsigned mode,
                    std::string& sysError);

}  // namespace selvane::platform
