// --record-check writes a one-second IQ and audio take under TEMP; the takes must be valid WAV
// files whose sizes match the counts the PASS line reports.
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <regex>
#include <thread>

#include "blackbox_fixture.h"

namespace selvane::testing {
namespace {

namespace fs = std::filesystem;

struct WavFacts {
  bool riff = false;
  uint16_t format = 0, channels = 0, bits = 0;
  uint32_t rate = 0, dataBytes = 0, riffSize = 0;
  uintmax_t fileSize = 0;
};

// Reads the 44-byte header the recorder writes.
WavFacts readHeader(const fs::path& path) {
  WavFacts f;
  std::ifstream in(path, std::ios::binary);
  unsigned char h[44] = {};
  if (!in.read(reinterpret_cast<char*>(h), sizeof h)) return f;
  auto u16 = [&](int at) { return static_cast<uint16_t>(h[at] | h[at + 1] << 8); };
  auto u32 = [&](int at) { return static_cast<uint32_t>(u16(at) | static_cast<uint32_t>(u16(at + 2)) << 16); };
  f.riff = std::memcmp(h, "RIFF", 4) == 0 && std::memcmp(h + 8, "WAVEfmt ", 8) == 0 && std::memcmp(h + 36, "data", 4) == 0;
  f.riffSize = u32(4);
  f.format = u16(20);
  f.channels = u16(22);
  f.rate = u32(24);
  f.bits = u16(34);
  f.dataBytes = u32(40);
  f.fileSize = fs::file_size(path);
  return f;
}

using RecordCheckRun = ProgramTest;
// The passing take needs a machine that keeps pace with the 2 MS/s generator for the measured
// second (the check's own 10 % rule); CTest runs it alone.
using RecordCheckRealTime = ProgramTest;

TEST_F(RecordCheckRealTime, PassesAndLeavesTwoValidTakes) {
  // A run the machine could not keep pace with fails on the 10 % rule alone and says nothing
  // about the takes: after a pause (load comes in bursts) it is run again, a few times at most,
  // once its takes are removed. Any other verdict counts at once.
  ProgramResult r;
  for (int attempt = 1; attempt <= 5; ++attempt) {
    if (attempt > 1) std::this_thread::sleep_for(std::chrono::seconds(2));
    r = run({"--record-check"});
    if (r.out.rfind("record-check FAIL iq_samples=", 0) != 0 || r.out.find(" outside 10% of ") == std::string::npos)
      break;
    std::cerr << "attempt " << attempt << " did not keep pace: " << r.out;
    std::vector<fs::path> takes;
    for (const auto& e : fs::directory_iterator(home.path()))
      if (e.path().filename().string().rfind("selvane-record-check-", 0) == 0) takes.push_back(e.path());
    for (const fs::path& t : takes) fs::remove_all(t);
  }
  ASSERT_EQ(r.exitCode, 0) << describe(r);
  std::smatch m;
  ASSERT_TRUE(std::regex_match(r.out, m, std::regex(R"(record-check PASS iq_samples=(\d+) audio_samples=(\d+)\n)")))
      << r.out;
  const uint64_t iqSamples = std::stoull(m[1]);
  const uint64_t audioSamples = std::stoull(m[2]);
  EXPECT_NEAR(static_cast<double>(iqSamples), 2e6, 2e5);
  EXPECT_NEAR(static_cast<double>(audioSamples), 48000.0, 4800.0);

  // One fresh folder "selvane-record-check-<ticks>" under TEMP holds both takes.
  std::vector<fs::path> folders;
  for (const auto& e : fs::directory_iterator(home.path()))
    if (std::regex_match(e.path().filename().string(), std::regex(R"(selvane-record-check-\d{17,})")))
      folders.push_back(e.path());
  ASSERT_EQ(folders.size(), 1u);
  fs::path iqPath, audioPath;
  size_t files = 0;
  for (const auto& e : fs::directory_iterator(folders[0])) {
    ++files;
    const std::string name = e.path().filename().string();
    if (std::regex_match(name, std::regex(R"(iq_\d{8}_\d{6}_2000000Hz\.wav)"))) iqPath = e.path();
    if (std::regex_match(name, std::regex(R"(audio_\d{8}_\d{6}_48000Hz\.wav)"))) audioPath = e.path();
  }
  EXPECT_EQ(files, 2u);
  ASSERT_FALSE(iqPath.empty());
  ASSERT_FALSE(audioPath.empty());

  const WavFacts iq = readHeader(iqPath);
  EXPECT_TRUE(iq.riff);
  EXPECT_EQ(iq.format, 3);  // IEEE float
  EXPECT_EQ(iq.channels, 2);
  EXPECT_EQ(iq.bits, 32);
  EXPECT_EQ(iq.rate, 2000000u);
  EXPECT_EQ(iq.dataBytes, iqSamples * 8);
  EXPECT_EQ(iq.fileSize, 44 + iqSamples * 8);
  EXPECT_EQ(iq.riffSize, iq.fileSize - 8);

  const WavFacts audio = readHeader(audioPath);
  EXPECT_TRUE(audio.riff);
  EXPECT_EQ(audio.format, 1);  // PCM
  EXPECT_EQ(audio.channels, 1);
  EXPECT_EQ(audio.bits, 16);
  EXPECT_EQ(audio.rate, 48000u);
  EXPECT_EQ(audio.dataBytes, audioSamples * 2);
  EXPECT_EQ(audio.fileSize, 44 + audioSamples * 2);
}

TEST_F(RecordCheckRun, UnwritableTempFolderFailsAtTheIqTake) {
  // TEMP names a regular file, so the take folder cannot be created below it.
  const std::string blocker = home.path() + "/not-a-folder";
  std::ofstream(blocker) << "x";
  const ProgramResult r = run({"--record-check"}, {{"TEMP", blocker}});
  EXPECT_EQ(r.exitCode, 1) << describe(r);
  EXPECT_EQ(r.out.rfind("record-check FAIL iq start: recorder: ", 0), 0u) << r.out;
  EXPECT_EQ(splitLines(r.out).size(), 1u) << r.out;
}

}  // namespace
}  // namespace selvane::testing
