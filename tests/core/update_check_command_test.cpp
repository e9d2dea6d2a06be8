// The lines of "--update-check [download]" for each answer of the service, with the service
// calls replaced.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>

#include "core/update_check_command.h"

namespace selvane::core {
namespace {

// Scripted answers for the command's service calls, plus the arguments the command handed to them.
struct Script {
  bool checkOk = true;
  std::string checkError;
  UpdateInfo info;
  bool downloadOk = true;
  std::string downloadError;
  // What the command asked for.
  std::string endpointSeen, runningSeen, channelSeen;
  int downloads = 0;

  // Each lambda captures this, so the Script must outlive the returned calls. The endpoint is a
  // fixed string.
  UpdateCheckCalls calls() {
    UpdateCheckCalls c;
    c.endpoint = [] { return std::string("https://updates.test/api/update"); };
    c.check = [this](const std::string& endpoint, const std::string& running, const std::string& channel,
                     UpdateInfo& out, std::string& error) {
      endpointSeen = endpoint;
      runningSeen = running;
      channelSeen = channel;
      // out and error are filled even when checkOk is false, so a failing case still carries its
      // reason.
      out = info;
      error = checkError;
      return checkOk;
    };
    c.download = [this](const UpdateInfo& offer, std::string& path, std::string& error) {
      ++downloads;
      // The command must hand the download the same offer the check returned.
      EXPECT_EQ(offer.version, info.version);
      // A failed download leaves the path empty, as a real one would report nothing downloaded.
      path = downloadOk ? "/tmp/orbalt-updates/setup-" + offer.version : "";
      error = downloadError;
      return downloadOk;
    };
    return c;
  }
};

// Runs the command and returns (exit code, output).
std::pair<int, std::string> runCommand(bool download, const UpdateCheckCalls& calls) {
  // A temporary file stands in for the output stream. It is flushed and rewound before reading, so
  // buffered writes are read back from the start.
  std::FILE* out = std::tmpfile();
  EXPECT_NE(out, nullptr);
  const int code = runUpdateCheckCommand(download, out, calls);
  std::fflush(out);
  std::rewind(out);
  std::string text;
  char buf[512];
  for (size_t n; (n = std::fread(buf, 1, sizeof buf, out)) > 0;) text.append(buf, n);
  std::fclose(out);
  return {code, text};
}

UpdateInfo newerOffer() {
  UpdateInfo info;
  info.newer = true;
  info.critical = true;
  info.version = "0.60.1";
  info.url = "https://dl.updates.test/orbalt-0.60.1.run";
  info.sha256 = std::string(64, 'c');
  // The first note is dated, critical and has two lines. The second has no date and no lines,
  // which prints as an empty "()" with nothing under it.
  info.notes = {{"0.60.1", "2026-11-30", {"Fixes the scanner", "Faster waterfall"}, true},
                {"0.60.0", "", {}, false}};
  return info;
}

TEST(UpdateCheckCommand, FailedCheckPrintsTheReason) {
  Script s;
  s.checkOk = false;
  s.checkError = "no update endpoint configured";
  const auto [code, out] = runCommand(true, s.calls());
  // A failed check exits 1 with a single FAIL line and never downloads, even with download
  // requested.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out, "update-check FAIL no update endpoint configured\n");
  EXPECT_EQ(s.downloads, 0);
  // The running version and no channel go to the service's endpoint.
  EXPECT_EQ(s.endpointSeen, "https://updates.test/api/update");
  EXPECT_EQ(s.runningSeen, "0.59.0");
  EXPECT_EQ(s.channelSeen, "");
}

TEST(UpdateCheckCommand, CurrentVersionStopsAfterTheRunningLineEvenWithDownload) {
  Script s;
  s.info.version = "0.59.0";
  s.info.sha256 = std::string(64, 'a');
  s.info.notes = {{"0.59.0", "May", {"not shown"}, false}};
  const auto [code, out] = runCommand(true, s.calls());
  EXPECT_EQ(code, 0);
  // An offer that is not newer prints only the running line: no URL, checksum or notes, and no
  // download despite the download flag.
  EXPECT_EQ(out, "update-check running=0.59.0 latest=0.59.0 newer=0 critical=0\n");
  EXPECT_EQ(s.downloads, 0);
}

TEST(UpdateCheckCommand, NewerVersionWithNotes) {
  Script s;
  s.info = newerOffer();
  const auto [code, out] = runCommand(false, s.calls());
  EXPECT_EQ(code, 0);
  // Without download the URL, checksum and every note follow the running line. CRITICAL marks the
  // critical note, and each note line is indented four spaces.
  EXPECT_EQ(out,
            "update-check running=0.59.0 latest=0.60.1 newer=1 critical=1\n"
            "update-check url=https://dl.updates.test/orbalt-0.60.1.run\n"
            "update-check sha256=" + std::string(64, 'c') + "\n"
            "update-check note 0.60.1 (2026-11-30) CRITICAL\n"
            "    - Fixes the scanner\n"
            "    - Faster waterfall\n"
            "update-check note 0.60.0 ()\n");
  EXPECT_EQ(s.downloads, 0);
}

TEST(UpdateCheckCommand, DownloadComesBeforeTheNotes) {
  Script s;
  s.info = newerOffer();
  // Cut to one note with one line, which keeps the expected text short.
  s.info.notes.resize(1);
  s.info.notes[0].lines.resize(1);
  const auto [code, out] = runCommand(true, s.calls());
  EXPECT_EQ(code, 0);
  EXPECT_EQ(s.downloads, 1);
  // The download result line sits between the checksum and the notes.
  EXPECT_EQ(out,
            "update-check running=0.59.0 latest=0.60.1 newer=1 critical=1\n"
            "update-check url=https://dl.updates.test/orbalt-0.60.1.run\n"
            "update-check sha256=" + std::string(64, 'c') + "\n"
            "update-check downloaded and verified: /tmp/orbalt-updates/setup-0.60.1\n"
            "update-check note 0.60.1 (2026-11-30) CRITICAL\n"
            "    - Fixes the scanner\n");
}

TEST(UpdateCheckCommand, FailedDownloadEndsWithoutNotes) {
  Script s;
  s.info = newerOffer();
  s.downloadOk = false;
  s.downloadError = "the installer does not match its published SHA-256";
  const auto [code, out] = runCommand(true, s.calls());
  // A failed download exits 1 and its reason is the last line, so the notes are never printed.
  EXPECT_EQ(code, 1);
  EXPECT_EQ(out,
            "update-check running=0.59.0 latest=0.60.1 newer=1 critical=1\n"
            "update-check url=https://dl.updates.test/orbalt-0.60.1.run\n"
            "update-check sha256=" + std::string(64, 'c') + "\n"
            "update-check DOWNLOAD FAIL the installer does not match its published SHA-256\n");
}

}  // namespace
}  // namespace selvane::core
