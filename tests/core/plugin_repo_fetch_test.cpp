// PluginRepo::fetchText and PluginRepo::fetchVerifiedFile against a loopback TLS server.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <string>

#include "core/https_get.h"
#include "core/plugin_repo.h"
#include "tests/support/digest_text.h"
#include "tests/support/scoped_temp_dir.h"
#include "tests/support/tls_test_server.h"

namespace selvane::core {
namespace {

using testkit::LoopbackHttps;
using testkit::readFile;
using testkit::sha256Hex;
using testkit::ScopedTempDir;
using testkit::TestResponse;
using testkit::writeFile;
using Framing = testkit::TestResponse::Framing;
namespace fs = std::filesystem;

// Produces deterministic binary bytes, zeros included, so a truncated, reordered or text-mangled
// body changes the digest.
std::string patterned(std::size_t n) {
  std::string s(n, '\0');
  for (std::size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 13 + 5) & 0xFF);
  return s;
}

// On success, fetchText replaces the body and clears a stale error. The limit is checked while
// data arrives, and a failed transfer leaves at most the limit's worth of body.
TEST(FetchText, BodyAndLimits) {
  LoopbackHttps https;
  const std::string reply = "{\"newer\":false}";
  https.server.route("/reply", TestResponse::text(reply));
  // Chunked framing sends no length up front, so the one byte over the limit can only be caught
  // during the transfer.
  https.server.route("/big", TestResponse::bytes(patterned(kUpdateReplyMaxBytes + 1), Framing::Chunked));
  https.server.route("/missing", TestResponse::text("nope", 404));

  std::string body = "stale", error = "stale";
  ASSERT_TRUE(PluginRepo::fetchText(https.server.url("/reply"), kUpdateReplyMaxBytes, body, error)) << error;
  EXPECT_EQ(body, reply);
  EXPECT_TRUE(error.empty());

  EXPECT_FALSE(PluginRepo::fetchText(https.server.url("/big"), kUpdateReplyMaxBytes, body, error));
  EXPECT_EQ(error, "the download exceeded the 262144-byte limit and was aborted");
  EXPECT_LE(body.size(), kUpdateReplyMaxBytes) << "keeps what arrived, never past the limit";

  EXPECT_FALSE(PluginRepo::fetchText(https.server.url("/missing"), 1024, body, error));
  EXPECT_EQ(error, "the server returned HTTP 404");

  const std::size_t before = https.server.requestCount();
  // A non-https URL is refused before any request (the server count does not change), and the body
  // is emptied.
  EXPECT_FALSE(PluginRepo::fetchText("http://127.0.0.1/reply", 1024, body, error));
  EXPECT_EQ(error, "refusing a non-https URL: \"http://127.0.0.1/reply\"");
  EXPECT_TRUE(body.empty());
  EXPECT_EQ(https.server.requestCount(), before);
}

// The fixture serves a 200000-byte payload at /installer.bin. Its destination sits in a
// "downloads" folder that does not exist yet. fetch passes the fixture's progress and cancel
// atomics, which the download reads and updates.
class FetchVerifiedFileTest : public ::testing::Test {
 protected:
  void SetUp() override {
    payload = patterned(200000);
    https.server.route("/installer.bin", TestResponse::bytes(payload));
    destination = dir.file("downloads/installer.bin");
  }

  bool fetch(const std::string& path, const std::string& digest, std::uint64_t maxBytes = kInstallerMaxBytes) {
    return PluginRepo::fetchVerifiedFile(https.server.url(path), digest, destination, maxBytes, error,
                                         &progress, &cancel);
  }

  // The download is written to the destination plus ".part" and only replaces the destination
  // after verification. Every failure case checks that this file is gone.
  bool partLeft() const { return fs::exists(destination + ".part"); }

  LoopbackHttps https;
  ScopedTempDir dir;
  std::string payload;
  std::string destination;
  std::string error;
  std::atomic<float> progress{0.0f};
  std::atomic<bool> cancel{false};
};

// A leftover .part from an earlier attempt is overwritten rather than appended to, and progress
// ends at exactly 1.0.
TEST_F(FetchVerifiedFileTest, VerifiedFileReplacesTheDestination) {
  fs::create_directories(dir.file("downloads"));
  ASSERT_TRUE(writeFile(destination, "an older download"));
  ASSERT_TRUE(writeFile(destination + ".part", "left from an earlier attempt"));

  // The expected digest may come in capitals.
  ASSERT_TRUE(fetch("/installer.bin", testkit::upperAscii(sha256Hex(payload)))) << error;
  EXPECT_EQ(readFile(destination), payload);
  EXPECT_FALSE(partLeft());
  EXPECT_FLOAT_EQ(progress.load(), 1.0f);
  EXPECT_TRUE(error.empty());
}

TEST_F(FetchVerifiedFileTest, CreatesMissingParentFolders) {
  ASSERT_TRUE(fetch("/installer.bin", sha256Hex(payload))) << error;
  EXPECT_EQ(readFile(destination), payload);
}

// The digest comparison ignores case, and the error shows the expected digest lower-cased. On a
// mismatch the old destination stays and the part file is removed.
TEST_F(FetchVerifiedFileTest, MismatchLeavesTheDestinationAndNoPartFile) {
  fs::create_directories(dir.file("downloads"));
  ASSERT_TRUE(writeFile(destination, "keep me"));
  const std::string wrong(64, 'A');
  EXPECT_FALSE(fetch("/installer.bin", wrong));
  EXPECT_EQ(error, "sha256 mismatch: expected " + std::string(64, 'a') + ", got " + sha256Hex(payload));
  EXPECT_EQ(readFile(destination), "keep me");
  EXPECT_FALSE(partLeft());
}

// Four failure paths, each leaving the old destination intact. A 404; a declared size over the
// limit, refused up front and quoting that size; a body with no size that is cut off when it
// crosses the limit; and a cancel flag set before the call.
TEST_F(FetchVerifiedFileTest, FailedTransfersLeaveNothingBehind) {
  fs::create_directories(dir.file("downloads"));
  ASSERT_TRUE(writeFile(destination, "keep me"));
  https.server.route("/gone", TestResponse::text("no", 404));
  TestResponse trickle;
  // The stream callback never signals an end, so only the byte limit stops this body.
  trickle.stream = [](std::string& block) {
    block.assign(4096, 'q');
    return true;
  };
  https.server.route("/endless", trickle);
  const std::string digest = sha256Hex(payload);

  EXPECT_FALSE(fetch("/gone", digest));
  EXPECT_EQ(error, "the server returned HTTP 404");
  EXPECT_FALSE(partLeft());

  EXPECT_FALSE(fetch("/installer.bin", digest, 100000));
  EXPECT_EQ(error, "refusing a 200000-byte download; the limit is 100000 bytes");
  EXPECT_FALSE(partLeft());

  EXPECT_FALSE(fetch("/endless", digest, 100000));
  EXPECT_EQ(error, "the download exceeded the 100000-byte limit and was aborted");
  EXPECT_FALSE(partLeft());

  cancel = true;
  EXPECT_FALSE(fetch("/installer.bin", digest));
  EXPECT_EQ(error, "cancelled");
  EXPECT_FALSE(partLeft());

  EXPECT_EQ(readFile(destination), "keep me");
}

// The URL and digest are checked before any request or folder creation, and the progress and
// cancel pointers may be null. A short digest and one with a non-hex digit give the same error.
TEST_F(FetchVerifiedFileTest, RefusesBadArgumentsBeforeTouchingAnything) {
  const std::string digest = sha256Hex(payload);
  EXPECT_FALSE(PluginRepo::fetchVerifiedFile("http://127.0.0.1/x", digest, destination, 10, error,
                                             nullptr, nullptr));
  EXPECT_EQ(error, "refusing a non-https download URL: \"http://127.0.0.1/x\"");
  EXPECT_FALSE(fetch("/installer.bin", digest.substr(1)));
  EXPECT_EQ(error, "sha256 must be 64 hexadecimal digits");
  EXPECT_FALSE(fetch("/installer.bin", digest.substr(1) + "g"));
  EXPECT_EQ(error, "sha256 must be 64 hexadecimal digits");
  EXPECT_EQ(https.server.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(dir.file("downloads")));
}

// The part file is created before the request, so a failure here means no request is made and no
// destination appears.
TEST_F(FetchVerifiedFileTest, UnwritablePartFileIsReported) {
  // A folder where the part file should go cannot be replaced by a file.
  fs::create_directories(destination + ".part/inside");
  EXPECT_FALSE(fetch("/installer.bin", sha256Hex(payload)));
  EXPECT_EQ(error, "cannot create \"" + destination + ".part\"");
  EXPECT_EQ(https.server.requestCount(), 0u);
  EXPECT_FALSE(fs::exists(destination));
}

}  // namespace
}  // namespace selvane::core
