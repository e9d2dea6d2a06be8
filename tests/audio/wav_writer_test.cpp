/*
 * Tests the WAV recorder: header fields and sample layout for IQ takes (two 32-bit floats per
 * frame) and audio takes (mono 16-bit PCM), file naming, refused starts, folder creation, names
 * that never collide, the size cap and hard write failures. Each test starts a take in a folder
 * under a scoped temp directory, writes through writeIq or writeAudio, closes the take, then reads
 * the file back with readAll and checks the little-endian fields with u32 and u16. A writer's path
 * and totals stay readable after close, which the tests rely on. The last test reads an IQ take
 * back through IqFileSource.
 */
#include "tests/support/scoped_temp_dir.h"
#include "audio/wav_writer.h"
#include "source/iq_file_source.h"

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cmath>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <limits>
#include <vector>

namespace fs = std::filesystem;
using selvane::audio::WavWriter;

namespace {

// Reads the whole file as bytes; a file that cannot be opened gives an empty vector, which the
// size assertions then catch.
std::vector<unsigned char> readAll(const std::string& path) {
  std::ifstream f(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(f), std::istreambuf_iterator<char>()};
}

// Assembles a little-endian 32-bit value; the top byte is widened to uint32_t first so that
// shifting it by 24 never lands in the sign bit of an int.
uint32_t u32(const std::vector<unsigned char>& b, size_t at) {
  return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<uint32_t>(b[at + 3]) << 24);
}
uint16_t u16(const std::vector<unsigned char>& b, size_t at) { return static_cast<uint16_t>(b[at] | (b[at + 1] << 8)); }

class WavWriterTest : public ::testing::Test {
 protected:
  // A folder the writer makes itself.
  void SetUp() override { dir_ = temp_.file("takes"); }
  selvane::testkit::ScopedTempDir temp_;
  fs::path dir_;
};

TEST_F(WavWriterTest, IqTakeHeaderAndSamples) {
  WavWriter w;
  std::string error = "stale";
  // The error text is preset so that the check below proves a successful start clears it.
  ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 2e6, error)) << error;
  EXPECT_TRUE(error.empty());
  EXPECT_TRUE(w.isOpen());
  std::vector<std::complex<float>> iq(1000);
  for (size_t i = 0; i < iq.size(); ++i) iq[i] = {0.001f * i, -0.5f + 0.0001f * i};
  // Two writes of 600 and 400 frames must append to one data chunk of 1000 frames.
  w.writeIq(iq.data(), 600);
  w.writeIq(iq.data() + 600, 400);
  w.writeAudio(std::vector<float>(10, 0.1f).data(), 10);  // wrong kind: ignored
  EXPECT_EQ(w.framesWritten(), 1000u);
  EXPECT_EQ(w.bytesWritten(), 8000u);
  const std::string path = w.path();
  EXPECT_TRUE(w.close());
  EXPECT_FALSE(w.isOpen());
  EXPECT_EQ(w.framesWritten(), 1000u);  // totals stay after closing

  const auto b = readAll(path);
  // A 44-byte header plus 8000 data bytes.
  ASSERT_EQ(b.size(), 8044u);
  EXPECT_EQ(std::memcmp(b.data(), "RIFF", 4), 0);
  // The RIFF size is the file size minus the 8 bytes of the RIFF tag and size field: 8044 - 8 =
  // 8036.
  EXPECT_EQ(u32(b, 4), 8036u);
  EXPECT_EQ(std::memcmp(b.data() + 8, "WAVEfmt ", 8), 0);
  EXPECT_EQ(u32(b, 16), 16u);
  EXPECT_EQ(u16(b, 20), 3u);  // IEEE float
  EXPECT_EQ(u16(b, 22), 2u);
  EXPECT_EQ(u32(b, 24), 2000000u);
  // The byte rate is the sample rate times the 8-byte block: 2000000 x 8 = 16000000.
  EXPECT_EQ(u32(b, 28), 16000000u);
  EXPECT_EQ(u16(b, 32), 8u);
  EXPECT_EQ(u16(b, 34), 32u);
  EXPECT_EQ(std::memcmp(b.data() + 36, "data", 4), 0);
  EXPECT_EQ(u32(b, 40), 8000u);
  // The indices straddle the seam between the two writes (599 and 600) and cover both ends of the
  // take.
  for (size_t i : {0u, 1u, 599u, 600u, 999u}) {
    float re, im;
    uint32_t bits = u32(b, 44 + 8 * i);
    std::memcpy(&re, &bits, 4);
    bits = u32(b, 48 + 8 * i);
    std::memcpy(&im, &bits, 4);
    EXPECT_EQ(re, iq[i].real());
    EXPECT_EQ(im, iq[i].imag());
  }
}

TEST_F(WavWriterTest, AudioSamplesConvertToPcm16) {
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.start(WavWriter::kAudio, dir_.string(), 48000, error)) << error;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  // NaN maps to 0, and out-of-range or infinite inputs saturate at the int16 limits instead of
  // wrapping.
  const std::vector<std::pair<float, int16_t>> table = {
      {1.0f, 32767}, {-1.0f, -32768}, {0.5f, 16384}, {nan, 0},        {1.5f, 32767},
      {-1.5f, -32768}, {0.0f, 0},      {inf, 32767},  {-inf, -32768}, {-0.25f, -8192}};
  std::vector<float> in;
  for (const auto& row : table) in.push_back(row.first);
  w.writeAudio(in.data(), in.size());
  const std::string path = w.path();
  ASSERT_TRUE(w.close());
  const auto b = readAll(path);
  ASSERT_EQ(b.size(), 44 + 2 * table.size());
  EXPECT_EQ(u16(b, 20), 1u);  // PCM
  EXPECT_EQ(u16(b, 22), 1u);
  EXPECT_EQ(u32(b, 24), 48000u);
  // Mono 16-bit: 48000 x 2 = 96000 bytes per second, with a block align of 2.
  EXPECT_EQ(u32(b, 28), 96000u);
  EXPECT_EQ(u16(b, 32), 2u);
  EXPECT_EQ(u16(b, 34), 16u);
  EXPECT_EQ(u32(b, 40), 2 * table.size());
  for (size_t i = 0; i < table.size(); ++i)
    EXPECT_EQ(static_cast<int16_t>(u16(b, 44 + 2 * i)), table[i].second) << "input " << table[i].first;
}

// A take closed with no samples still gets a full 44-byte header, RIFF size 36 and data size 0.
TEST_F(WavWriterTest, EmptyTakeKeepsMinimalSizes) {
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 250000, error));
  const std::string path = w.path();
  w.close();
  const auto b = readAll(path);
  ASSERT_EQ(b.size(), 44u);
  EXPECT_EQ(u32(b, 4), 36u);
  EXPECT_EQ(u32(b, 40), 0u);
}

TEST(WavWriterName, FollowsKindTimeAndRate) {
  std::tm t{};
  t.tm_year = 2024 - 1900;
  t.tm_mon = 0;
  t.tm_mday = 2;
  t.tm_hour = 3;
  t.tm_min = 4;
  t.tm_sec = 5;
  // Names follow kind, local time to the second and the rate in whole hertz; the third case shows
  // that the rate is rounded to the nearest hertz, 2400000.6 becoming 2400001.
  EXPECT_EQ(WavWriter::fileName(WavWriter::kIq, t, 2e6), "iq_20240102_030405_2000000Hz.wav");
  EXPECT_EQ(WavWriter::fileName(WavWriter::kAudio, t, 48000), "audio_20240102_030405_48000Hz.wav");
  EXPECT_EQ(WavWriter::fileName(WavWriter::kIq, t, 2400000.6), "iq_20240102_030405_2400001Hz.wav");
}

TEST_F(WavWriterTest, StartRefusals) {
  WavWriter w;
  std::string error;
  const float nan = std::numeric_limits<float>::quiet_NaN();
  // A rate below one hertz and a NaN rate are both refused, with messages sharing the same prefix.
  EXPECT_FALSE(w.start(WavWriter::kIq, dir_.string(), 0.5, error));
  EXPECT_EQ(error, "recorder: sample rate 0.500000 Hz is not representable in a WAV header");
  EXPECT_FALSE(w.start(WavWriter::kIq, dir_.string(), nan, error));
  EXPECT_EQ(error.rfind("recorder: sample rate ", 0), 0u);
  // 536870912 x 8 = 4294967296, one more than the 32-bit byte-rate field can hold, while 536870911
  // x 8 = 4294967288 still fits.
  EXPECT_FALSE(w.start(WavWriter::kIq, dir_.string(), 536870912.0, error));
  EXPECT_EQ(error, "recorder: byte rate overflows the WAV header at 536870912 Hz");
  ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 536870911.0, error)) << error;
  const std::string path = w.path();
  // A second start while a take is open fails and leaves the first take open, with its path
  // unchanged.
  EXPECT_FALSE(w.start(WavWriter::kAudio, dir_.string(), 48000, error));
  EXPECT_EQ(error, "recorder: already recording \xe2\x80\x94 stop the current file first");
  EXPECT_TRUE(w.isOpen());
  EXPECT_EQ(w.path(), path);
  w.close();

  // A plain file sits where the recorder would create its folder.
  const fs::path file = dir_ / "plain_file";
  std::ofstream(file) << "x";
  EXPECT_FALSE(w.start(WavWriter::kAudio, file.string(), 48000, error));
  EXPECT_EQ(error, "recorder: cannot create directory \"" + file.string() + "\": path exists and is not a directory");
  EXPECT_FALSE(w.isOpen());
}

TEST_F(WavWriterTest, CreatesMissingFoldersAndUsesCurrentDirectoryForEmpty) {
  WavWriter w;
  std::string error;
  // Both missing levels of the nested folder must be created by start.
  const fs::path nested = dir_ / "a" / "b";
  ASSERT_TRUE(w.start(WavWriter::kAudio, nested.string(), 48000, error)) << error;
  EXPECT_EQ(fs::path(w.path()).parent_path(), nested);
  w.close();

  const fs::path cwd = fs::current_path();
  // The working directory is restored before any ASSERT can return early, so a failure cannot
  // leave the process inside dir_.
  fs::current_path(dir_);
  const bool ok = w.start(WavWriter::kAudio, "", 48000, error);
  const std::string path = w.path();
  w.close();
  fs::current_path(cwd);
  ASSERT_TRUE(ok) << error;
  EXPECT_TRUE(fs::exists(dir_ / fs::path(path).filename()));
  // An empty folder yields a path relative to ".", not an absolute one.
  EXPECT_EQ(fs::path(path).parent_path(), fs::path("."));
}

TEST_F(WavWriterTest, TakeInTheSameSecondNeverOverwritesAnEarlierOne) {
  fs::create_directories(dir_);
  // Plant a file under the name this second's take would get, then start a take.
  WavWriter w;
  std::string error;
  std::string planted;
  // Up to five attempts: if the clock second changed between naming the planted file and starting,
  // the names would not collide, so the take is closed and tried again.
  for (int attempt = 0; attempt < 5; ++attempt) {
    const std::time_t before = std::time(nullptr);
    std::tm local{};
    localtime_r(&before, &local);
    planted = (dir_ / WavWriter::fileName(WavWriter::kIq, local, 1e6)).string();
    std::ofstream(planted) << "earlier take";
    ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 1e6, error)) << error;
    if (std::time(nullptr) == before) break;
    w.close();  // the second changed under us: try again
  }
  ASSERT_TRUE(w.isOpen());
  EXPECT_NE(w.path(), planted);
  const std::string name = fs::path(w.path()).filename().string();
  EXPECT_EQ(name.rfind("iq_", 0), 0u);
  EXPECT_EQ(name.substr(name.size() - 13), "1000000Hz.wav");
  // The colliding name gets "-2" inserted before the rate part.
  EXPECT_NE(name.find("-2_1000000Hz.wav"), std::string::npos) << name;
  w.close();
  std::ifstream f(planted);
  std::string text;
  std::getline(f, text);
  // The planted file keeps its content, so the new take never truncated it.
  EXPECT_EQ(text, "earlier take");

  // Two real takes back to back keep both files.
  WavWriter a, b;
  // Two real takes made back to back, likely within one second, must still end up with different
  // paths.
  ASSERT_TRUE(a.start(WavWriter::kAudio, dir_.string(), 48000, error));
  a.close();
  ASSERT_TRUE(b.start(WavWriter::kAudio, dir_.string(), 48000, error));
  b.close();
  EXPECT_NE(a.path(), b.path());
  EXPECT_TRUE(fs::exists(a.path()));
  EXPECT_TRUE(fs::exists(b.path()));
}

TEST_F(WavWriterTest, SizeLimitIsReportedAndHeaderStaysValid) {
  // A cap of 8 x 100 + 4 = 804 bytes: the first 64 frames fit, the second write stops after 36
  // more for 100 whole frames, and the 4 spare bytes never hold a partial frame.
  WavWriter w(8 * 100 + 4);  // room for 100 IQ frames and a torn half frame
  std::string error;
  ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 1e6, error));
  std::vector<std::complex<float>> iq(64, {0.25f, -0.25f});
  w.writeIq(iq.data(), iq.size());
  EXPECT_FALSE(w.sizeLimitReached());
  EXPECT_TRUE(w.problem().empty());
  w.writeIq(iq.data(), iq.size());
  // Hitting the cap is reported apart from a write failure.
  EXPECT_TRUE(w.sizeLimitReached());
  EXPECT_FALSE(w.writeFailed());
  EXPECT_EQ(w.framesWritten(), 100u);
  EXPECT_NE(w.problem().find("size limit"), std::string::npos);
  w.writeIq(iq.data(), iq.size());  // stays open, stops growing
  EXPECT_TRUE(w.isOpen());
  EXPECT_EQ(w.framesWritten(), 100u);
  const std::string path = w.path();
  EXPECT_TRUE(w.close());
  const auto b = readAll(path);
  // 44 + 800 bytes, with the RIFF size (836) and data size (800) matching what was actually kept.
  ASSERT_EQ(b.size(), 844u);
  EXPECT_EQ(u32(b, 40), 800u);
  EXPECT_EQ(u32(b, 4), 836u);
}

// Child process: cap the file size so writes fail with EFBIG; exit code 0 when the failure
// is visible everywhere it should be.
[[noreturn]] void recordIntoCappedFile(const std::string& folder) {
  // Without ignoring SIGXFSZ, crossing RLIMIT_FSIZE would kill the process; ignored, the write
  // fails with EFBIG instead.
  signal(SIGXFSZ, SIG_IGN);
  rlimit limit{};
  // A 300000-byte cap: each 4096-frame block is 32768 bytes, so about the tenth write crosses it,
  // well before the loop's 100 blocks.
  limit.rlim_cur = limit.rlim_max = 300000;
  setrlimit(RLIMIT_FSIZE, &limit);
  WavWriter w;
  std::string error;
  // Each distinct exit code names the check that failed, since the child reports back only through
  // its exit status.
  if (!w.start(WavWriter::kIq, folder, 1e6, error)) _exit(10);
  std::vector<std::complex<float>> iq(4096, {0.5f, 0.5f});
  for (int i = 0; i < 100 && !w.writeFailed(); ++i) w.writeIq(iq.data(), iq.size());
  if (!w.writeFailed()) _exit(11);
  const uint64_t frames = w.framesWritten();
  w.writeIq(iq.data(), iq.size());
  // After a failure further writes are dropped, the problem text mentions the failure, close
  // reports false and writeFailed stays set.
  if (w.framesWritten() != frames) _exit(12);
  if (w.problem().find("failed") == std::string::npos) _exit(13);
  if (w.close()) _exit(14);
  if (!w.writeFailed()) _exit(15);
  _exit(0);
}

TEST_F(WavWriterTest, FailedWriteIsVisibleAndStopsTheTake) {
  fs::create_directories(dir_);
  // Runs in a child process so that the file-size limit and the ignored signal never touch the
  // test runner.
  EXPECT_EXIT(recordIntoCappedFile(dir_.string()), ::testing::ExitedWithCode(0), "");
}

}  // namespace

namespace {

TEST_F(WavWriterTest, IqFileSourceReadsATakeBackSampleForSample) {
  WavWriter w;
  std::string error;
  ASSERT_TRUE(w.start(WavWriter::kIq, dir_.string(), 250000, error)) << error;
  std::vector<std::complex<float>> iq(3000);
  for (size_t i = 0; i < iq.size(); ++i) iq[i] = {std::sin(0.01f * i), -std::cos(0.02f * i)};
  w.writeIq(iq.data(), iq.size());
  ASSERT_TRUE(w.close());

  selvane::source::IqFileSource src;
  ASSERT_TRUE(src.open(w.path())) << src.lastError();
  EXPECT_EQ(src.sampleRateHz(), 250000.0);
  ASSERT_TRUE(src.start());
  std::vector<std::complex<float>> back(iq.size());
  size_t got = 0;
  // read may hand back fewer samples than asked, so the loop gathers them; ASSERT_GT stops it from
  // spinning if the source ends early.
  while (got < back.size()) {
    const size_t n = src.read(back.data() + got, back.size() - got);
    ASSERT_GT(n, 0u);
    got += n;
  }
  // Exact equality holds because the take stores the floats bit for bit.
  for (size_t i = 0; i < iq.size(); ++i) ASSERT_EQ(back[i], iq[i]) << i;
}

}  // namespace
