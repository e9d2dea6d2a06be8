/*
 * Downloads over HTTPS only, either into a bounded string or into a part file beside the
 * destination that is hashed and then renamed into place. Both paths hand httpsGet a sink closure
 * that enforces the byte limit itself, returning false to stop the transfer. Only the file path
 * passes on the shared progress and cancel pointers. Every failure after the part file is created
 * goes through discard, which closes and deletes it.
 */
#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <system_error>

#include "core/digest.h"
#include "core/https_get.h"
#include "core/plugin_repo.h"

namespace selvane::core {

namespace fs = std::filesystem;

bool PluginRepo::fetchText(const std::string& url, std::uint64_t maxBytes, std::string& body,
                           std::string& error) {
  body.clear();
  error.clear();
  if (!isHttpsUrl(url)) {
    error = "refusing a non-https URL: \"" + url + "\"";
    return false;
  }
  const DownloadSink sink = [&](const std::uint8_t* data, std::uint64_t count) {
    // The room left is maxBytes minus what is held, clamped at zero so the subtraction cannot
    // wrap: maxBytes 100, body 90 and count 20 give 20 > 10, so the chunk is refused.
    if (count > maxBytes - std::min<std::uint64_t>(maxBytes, body.size())) return false;
    body.append(reinterpret_cast<const char*>(data), static_cast<std::size_t>(count));
    return true;
  };
  return httpsGet(url, maxBytes, sink, nullptr, nullptr, error);
}

bool PluginRepo::fetchVerifiedFile(const std::string& url, const std::string& expectedSha256,
                                   const std::string& destination, std::uint64_t maxBytes,
                                   std::string& error, std::atomic<float>* progress,
                                   const std::atomic<bool>* cancel) {
  error.clear();
  if (!isHttpsUrl(url)) {
    error = "refusing a non-https download URL: \"" + url + "\"";
    return false;
  }
  if (!isSha256Hex(expectedSha256)) {
    error = "sha256 must be 64 hexadecimal digits";
    return false;
  }
  const std::string partPath = destination + ".part";
  std::error_code ignored;
  const fs::path parent = fs::path(destination).parent_path();
  if (!parent.empty()) fs::create_directories(parent, ignored);
  // A stale part file left from an earlier run is removed first, because the exclusive open below
  // would fail on it.
  fs::remove(partPath, ignored);

  // Created afresh ("x": fails if anything, a link included, is still in the way).
  std::FILE* part = std::fopen(partPath.c_str(), "wbx");
  if (!part) {
    error = "cannot create \"" + partPath + "\"";
    return false;
  }
  auto discard = [&] {
    if (part) std::fclose(part);
    part = nullptr;
    fs::remove(partPath, ignored);
  };

  std::uint64_t written = 0;
  const DownloadSink sink = [&](const std::uint8_t* data, std::uint64_t count) {
    written += count;
    // The chunk is added to the total before the check, so a chunk that crosses the limit is
    // refused without being written.
    if (written > maxBytes) return false;
    return std::fwrite(data, 1, static_cast<std::size_t>(count), part) == count &&
           !std::ferror(part);
  };
  if (!httpsGet(url, maxBytes, sink, progress, cancel, error)) {
    discard();
    return false;
  }
  // fclose flushes buffered data, so a late write error only shows up here.
  const bool closed = std::fclose(part) == 0;
  part = nullptr;
  if (!closed) {
    error = "cannot write the downloaded data";
    discard();
    return false;
  }

  std::string digest;
  // The digest is read back from the closed file on disk, so it covers exactly the bytes that were
  // written.
  if (!sha256OfFile(partPath, digest, error)) {
    discard();
    return false;
  }
  if (!sameDigest(expectedSha256, digest)) {
    error = "sha256 mismatch: expected " + toLowerAscii(expectedSha256) + ", got " + digest;
    discard();
    return false;
  }
  // rename(2) replaces an existing destination atomically: it is never missing in between.
  std::error_code moved;
  fs::rename(partPath, destination, moved);
  if (moved) {
    error = "cannot move the verified file into place: " + moved.message();
    discard();
    return false;
  }
  return true;
}

}  // namespace selvane::core
