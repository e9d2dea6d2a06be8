/*
 * Exercises the file helpers, each test in a fresh temporary directory. Reading sorts paths by
 * kind. Writing a new file replaces whatever sits at the name and ends with the requested mode
 * whatever the umask. Keeping a copy never overwrites an existing name. Scratch supplies the
 * directory and joins names onto it, slurp and modeOf read contents and permission bits back, and
 * UmaskGuard holds a umask for one test.
 */
#include "tests/support/scoped_temp_dir.h"
#include "platform/file_io.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace selvane::platform {
namespace {

namespace fs = std::filesystem;

// dir is declared before path on purpose: members initialise in declaration order, so path is read
// only after the ScopedTempDir exists.
struct Scratch {
  std::string operator/(const std::string& name) const { return dir.file(name); }
  testkit::ScopedTempDir dir;
  const std::string path = dir.path();
};

// A missing or unreadable file gives an empty string, because the failed stream yields an empty
// iterator range.
std::string slurp(const std::string& p) {
  std::ifstream f(p, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>());
}

// lstat reports a symbolic link's own mode, not its target's. 0xFFFF marks a failed lstat, a value
// no mode masked with 07777 can take.
unsigned modeOf(const std::string& p) {
  struct stat st {};
  return ::lstat(p.c_str(), &st) == 0 ? static_cast<unsigned>(st.st_mode & 07777) : 0xFFFFu;
}

// Restores the process umask when the test ends.
struct UmaskGuard {
  // umask returns the mask it replaces; keeping it lets the destructor put it back even when an
  // assertion ends the test early.
  explicit UmaskGuard(mode_t m) : old(::umask(m)) {}
  ~UmaskGuard() { ::umask(old); }
  mode_t old;
};

TEST(ReadRegularFile, KindsOfPath) {
  Scratch s;
  std::string data, sysError;
  std::ofstream(s / "f") << "abc";
  EXPECT_EQ(readRegularFile(s / "f", data, sysError), ReadResult::ok);
  EXPECT_EQ(data, "abc");
  EXPECT_EQ(readRegularFile(s.path, data, sysError), ReadResult::directory);
  EXPECT_EQ(readRegularFile(s / "missing", data, sysError), ReadResult::openFailed);
  EXPECT_FALSE(sysError.empty());
  ASSERT_EQ(::mkfifo((s / "fifo").c_str(), 0600), 0);
  EXPECT_EQ(readRegularFile(s / "fifo", data, sysError), ReadResult::notRegular);
  EXPECT_EQ(pathKind(s / "fifo"), PathKind::other);
  EXPECT_EQ(pathKind(s / "f"), PathKind::regular);
  EXPECT_EQ(pathKind(s.path), PathKind::directory);
  EXPECT_EQ(pathKind(s / "missing"), PathKind::missing);
  // A path below a regular file cannot exist, and pathKind reports it as missing rather than as an
  // error kind.
  EXPECT_EQ(pathKind(s / "f/below"), PathKind::missing);
}

TEST(WriteNewFile, PrivateModeDespitePermissiveUmaskAndStaleFile) {
  Scratch s;
  // With umask 0 and a stale file already at 0666, only writeNewFile's own mode handling can
  // produce the 0600 checked below.
  UmaskGuard guard(0);
  const std::string p = s / "secret.tmp";
  std::ofstream(p) << "stale";
  ASSERT_EQ(::chmod(p.c_str(), 0666), 0);
  std::string sysError;
  ASSERT_EQ(writeNewFile(p, "fresh", 0600, sysError), WriteResult::ok) << sysError;
  EXPECT_EQ(slurp(p), "fresh");
  EXPECT_EQ(modeOf(p), 0600u);
}

// The link's target must keep its bytes, and the name must end up as a regular file rather than a
// link.
TEST(WriteNewFile, LinkAtTheNameIsReplacedNotFollowed) {
  Scratch s;
  std::ofstream(s / "target") << "keep";
  fs::create_symlink(s / "target", s / "name");
  std::string sysError;
  ASSERT_EQ(writeNewFile(s / "name", "new", 0600, sysError), WriteResult::ok);
  EXPECT_EQ(slurp(s / "target"), "keep");
  EXPECT_FALSE(fs::is_symlink(s / "name"));
  EXPECT_EQ(slurp(s / "name"), "new");
}

// The directory must survive the failed create.
TEST(WriteNewFile, FolderAtTheNameFailsToCreate) {
  Scratch s;
  fs::create_directory(s / "dir");
  std::string sysError;
  EXPECT_EQ(writeNewFile(s / "dir", "x", 0600, sysError), WriteResult::createFailed);
  EXPECT_TRUE(fs::is_directory(s / "dir"));
}

// keepCopy refuses a taken name and leaves its contents alone. It reports a missing source as
// failed, which is distinct from nameTaken.
TEST(KeepCopy, KeepsBytesAndNeverOverwrites) {
  Scratch s;
  std::ofstream(s / "config.json") << "original";
  std::ofstream(s / "taken") << "earlier";
  std::string sysError;
  EXPECT_EQ(keepCopy(s / "config.json", s / "taken", 0600, sysError), KeepResult::nameTaken);
  EXPECT_EQ(slurp(s / "taken"), "earlier");
  ASSERT_EQ(keepCopy(s / "config.json", s / "copy", 0600, sysError), KeepResult::kept);
  // Replacing the original leaves the copy with the old bytes.
  std::ofstream(s / "new") << "replacement";
  ASSERT_TRUE(replaceFile(s / "new", s / "config.json", sysError)) << sysError;
  EXPECT_EQ(slurp(s / "config.json"), "replacement");
  EXPECT_EQ(slurp(s / "copy"), "original");
  EXPECT_EQ(keepCopy(s / "missing", s / "copy2", 0600, sysError), KeepResult::failed);
}

}  // namespace
}  // namespace selvane::platform
