// IQ WAV playback: validation messages, exact play-back, looping and read errors.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <limits>
#include <random>
#include <thread>
#include <string>
#include <vector>

#include "tests/support/scoped_temp_dir.h"
#include "source/iq_file_source.h"

using namespace selvane::source;
namespace fs = std::filesystem;

namespace {

// Builds RIFF/WAVE files chunk by chunk (little-endian, odd chunks padded).
class Riff {
 public:
  // Appends an 8-byte header (the four-byte id, then the payload length in little-endian) followed
  // by the payload. The length never counts the pad byte. For example, a 3-byte payload writes
  // size 3 and then one zero, so the next chunk starts on an even offset. With pad=false the next
  // chunk starts misaligned.
  Riff& chunk(const char id[4], const std::string& payload, bool pad = true) {
    body_.append(id, 4);
    put32(body_, static_cast<uint32_t>(payload.size()));
    body_ += payload;
    if (pad && payload.size() % 2) body_ += '\0';
    return *this;
  }
  // A chunk header that declares `declared` bytes, followed by `payload` only.
  Riff& lyingChunk(const char id[4], uint32_t declared, const std::string& payload) {
    body_.append(id, 4);
    // The declared size is written as given and no pad is added, so a reader that trusts the
    // header runs past the end of the file; the "cut fmt" and "truncated" cases depend on this.
    put32(body_, declared);
    body_ += payload;
    return *this;
  }
  // Builds the 16-byte basic fmt payload. Byte rate and block align are derived from channels and
  // bits: for example, 2 channels of 16 bits at 48000 Hz give a block align of 4 and a byte rate
  // of 192000. Arguments are written unchecked, so the refusal cases can produce a zero rate,
  // 24-bit PCM or an unknown tag.
  Riff& fmt(uint16_t tag, uint16_t channels, uint32_t rate, uint16_t bits) {
    std::string p;
    put16(p, tag);
    put16(p, channels);
    put32(p, rate);
    put32(p, rate * channels * bits / 8);
    put16(p, static_cast<uint16_t>(channels * bits / 8));
    put16(p, bits);
    return chunk("fmt ", p);
  }
  // Wraps the collected chunks in the outer header. The size field counts the "WAVE" tag plus all
  // chunks, which is the file length minus 8. Each call rebuilds the output from body_, so a
  // builder can be extended and serialized again.
  std::string bytes() const {
    std::string out = "RIFF";
    put32(out, static_cast<uint32_t>(body_.size() + 4));
    return out + "WAVE" + body_;
  }

  // Writes the low byte first, so the result is little-endian whatever the host byte order.
  static void put16(std::string& s, uint16_t v) {
    s += static_cast<char>(v & 0xff);
    s += static_cast<char>(v >> 8);
  }
  // Writes the least significant byte first; for example, 16 becomes the bytes 10 00 00 00 in hex.
  static void put32(std::string& s, uint32_t v) {
    for (int i = 0; i < 4; ++i) s += static_cast<char>((v >> (8 * i)) & 0xff);
  }

 private:
  // Holds everything after the 12-byte "RIFF", size, "WAVE" preamble, in the order chunks were
  // appended.
  std::string body_;
};

std::string pcmFrames(std::initializer_list<std::pair<int16_t, int16_t>> frames) {
  std::string s;
  for (auto [i, q] : frames) {
    Riff::put16(s, static_cast<uint16_t>(i));
    Riff::put16(s, static_cast<uint16_t>(q));
  }
  return s;
}

// Copies the floats' in-memory bytes in host order. Infinity and NaN bit patterns reach the file
// unchanged, which the non-finite test needs.
std::string floatBytes(const std::vector<float>& v) {
  std::string s(v.size() * 4, '\0');
  std::memcpy(s.data(), v.data(), s.size());
  return s;
}

class IqFile : public ::testing::Test {
 protected:
  // Each test writes its files under the directory held by temp_, captured once here.
  void SetUp() override { dir_ = temp_.path(); }
  // Writes in binary mode so no newline translation alters the bytes. The temporary ofstream is
  // closed at the end of the statement, before the path is returned and opened by the source.
  std::string write(const std::string& name, const std::string& bytes) {
    const std::string path = (dir_ / name).string();
    std::ofstream(path, std::ios::binary).write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return path;
  }

  selvane::testkit::ScopedTempDir temp_;
  fs::path dir_;
};

// The 44-byte header of an IQ take as the recorder writes it, sizes patched after closing.
std::string recorderIqTake(uint32_t rate, const std::vector<std::complex<float>>& frames) {
  // Each frame is two 32-bit floats, 8 bytes. For example, 10000 frames give 80000 data bytes and
  // a RIFF size of 80036: 4 for "WAVE", 24 for the fmt chunk and 8 for the data header.
  const uint32_t dataBytes = static_cast<uint32_t>(frames.size() * 8);
  std::string s = "RIFF";
  Riff::put32(s, dataBytes + 36);
  s += "WAVEfmt ";
  Riff::put32(s, 16);
  // Tag 3 is IEEE float, written with 2 channels.
  Riff::put16(s, 3);
  Riff::put16(s, 2);
  Riff::put32(s, rate);
  // The byte rate is rate * 8 because one frame of two floats is 8 bytes; the block align that
  // follows is 8 and the sample width 32 bits.
  Riff::put32(s, rate * 8);
  Riff::put16(s, 8);
  Riff::put16(s, 32);
  s += "data";
  Riff::put32(s, dataBytes);
  std::string data(dataBytes, '\0');
  std::memcpy(data.data(), frames.data(), dataBytes);
  return s + data;
}

}  // namespace

// Every defective file must fail open() with its exact text and leave the source unopened: generic
// name, rate 0, and start() refused.
TEST_F(IqFile, RefusesDefectiveFilesWithTheirMessage) {
  const std::string okFmt = Riff().fmt(1, 2, 48000, 16).bytes();
  const std::string frames = pcmFrames({{1, 2}, {3, 4}});
  Riff manyChunks;
  // 256 one-byte junk chunks, each padded to 2 bytes, come first, so fmt and data lie beyond the
  // chunk limit named in the expected message.
  for (int i = 0; i < 256; ++i) manyChunks.chunk("junk", "x");
  manyChunks.fmt(1, 2, 48000, 16).chunk("data", frames);

  // "rifx" changes the first tag, "avi" replaces the WAVE form type, and "short" is 11 bytes, less
  // than the 12-byte preamble. All three share the "not a RIFF/WAVE file" text, which carries the
  // path.
  struct Case {
    const char* name;
    std::string bytes;
    std::string message;  // "<path>" stands for the file's path
  } cases[] = {
      {"mono", Riff().fmt(1, 1, 48000, 16).chunk("data", frames).bytes(),
       "IQ playback needs exactly 2 channels (ch0=I, ch1=Q); file has 1"},
      {"pcm24", Riff().fmt(1, 2, 48000, 24).chunk("data", std::string(12, '\0')).bytes(),
       "unsupported PCM bit depth 24-bit (only 16-bit PCM)"},
      {"float64", Riff().fmt(3, 2, 48000, 64).chunk("data", std::string(32, '\0')).bytes(),
       "unsupported IEEE float bit depth 64-bit (only 32-bit float)"},
      {"extensible", Riff().fmt(65534, 2, 48000, 16).chunk("data", frames).bytes(),
       "unsupported format tag 65534 (only PCM=1 and IEEE float=3; ADPCM/extensible are not "
       "supported)"},
      {"zero rate", Riff().fmt(1, 2, 0, 16).chunk("data", frames).bytes(),
       "fmt chunk declares a zero sample rate"},
      {"small fmt", Riff().chunk("fmt ", std::string(14, '\1')).chunk("data", frames).bytes(),
       "fmt chunk too small (14 bytes, need 16)"},
      {"cut fmt", Riff().lyingChunk("fmt ", 16, std::string(10, '\1')).bytes(),
       "fmt chunk extends past end of file"},
      {"no fmt", Riff().chunk("data", frames).bytes(), "missing fmt chunk"},
      {"no data", Riff().fmt(1, 2, 48000, 16).chunk("LIST", "info").bytes(), "missing data chunk"},
      {"truncated", Riff().fmt(1, 2, 48000, 16).lyingChunk("data", 1000, std::string(600, '\0')).bytes(),
       "truncated data chunk: header declares 1000 bytes but only 600 remain in the file"},
      {"partial frame", Riff().fmt(3, 2, 48000, 32).chunk("data", std::string(7, '\0')).bytes(),
       "data chunk holds no complete sample frames"},
      {"empty data", Riff().fmt(1, 2, 48000, 16).chunk("data", "").bytes(),
       "data chunk holds no complete sample frames"},
      {"many chunks", manyChunks.bytes(),
       "gave up walking RIFF chunks after 256 of them without finding both fmt and data (corrupt "
       "file?)"},
      {"rifx", "RIFX" + okFmt.substr(4), "not a RIFF/WAVE file: <path>"},
      {"avi", okFmt.substr(0, 8) + "AVI " + okFmt.substr(12), "not a RIFF/WAVE file: <path>"},
      {"short", "RIFF\4\0\0\0WAV", "not a RIFF/WAVE file: <path>"},
  };
  for (const Case& c : cases) {
    const std::string path = write(std::string(c.name) + ".wav", c.bytes);
    std::string message = c.message;
    // Substitutes the written file's full path for the 6-character placeholder, since those
    // messages embed the path that was passed to open().
    if (size_t at = message.find("<path>"); at != std::string::npos) message.replace(at, 6, path);
    IqFileSource s;
    EXPECT_FALSE(s.open(path)) << c.name;
    EXPECT_EQ(s.lastError(), message) << c.name;
    EXPECT_STREQ(s.name(), "IQ file") << c.name;
    EXPECT_EQ(s.sampleRateHz(), 0.0) << c.name;
    EXPECT_FALSE(s.start()) << c.name;
    // start() replaces the open error with its own text, which is why the open message is checked
    // first.
    EXPECT_STREQ(s.lastError(), "start() before a successful open()") << c.name;
  }

  // A path that was never written fails earlier, when the file itself cannot be opened.
  IqFileSource s;
  const std::string missing = (dir_ / "missing.wav").string();
  EXPECT_FALSE(s.open(missing));
  EXPECT_EQ(s.lastError(), "cannot open file: " + missing);
}

// Files whose fmt and data chunks are surrounded, reordered, repeated or extended must still open
// and decode both PCM frames at 48000 Hz.
TEST_F(IqFile, AcceptsOtherChunksAroundFmtAndData) {
  const std::string frames = pcmFrames({{16384, -16384}, {-32768, 32767}});
  Riff twoFifty;  // 254 other chunks: fmt and data are chunks 255 and 256
  // An empty junk chunk is 8 bytes with no pad. After 254 of them, fmt and data are the last two
  // chunks the walker may visit before its 256-chunk limit.
  for (int i = 0; i < 254; ++i) twoFifty.chunk("junk", "");
  twoFifty.fmt(1, 2, 48000, 16).chunk("data", frames);
  // In "fmt extension", substr(20, 16) skips the 12-byte preamble and the 8-byte fmt header of a
  // serialized file to take the bare 16-byte payload. Two extra bytes then make an 18-byte fmt
  // chunk. In "second fmt ignored", the later mono 8000 Hz fmt would fail or change the rate, so
  // the first fmt must win.
  struct Case {
    const char* name;
    std::string bytes;
  } cases[] = {
      {"list first", Riff().chunk("LIST", "INFOsoft").fmt(1, 2, 48000, 16).chunk("data", frames).bytes()},
      {"odd chunk", Riff().fmt(1, 2, 48000, 16).chunk("odd ", "abc").chunk("data", frames).bytes()},
      {"data first", Riff().chunk("data", frames).fmt(1, 2, 48000, 16).bytes()},
      {"second fmt ignored",
       Riff().fmt(1, 2, 48000, 16).chunk("data", frames).fmt(3, 1, 8000, 32).bytes()},
      {"fmt extension", Riff().chunk("fmt ", Riff().fmt(1, 2, 48000, 16).bytes().substr(20, 16) + "xx")
                            .chunk("data", frames).bytes()},
      {"256 chunks", twoFifty.bytes()},
  };
  for (const Case& c : cases) {
    IqFileSource s;
    // The same file name is reused for each case with a fresh source. The expected name shows only
    // the file name, not the directory.
    ASSERT_TRUE(s.open(write("ok.wav", c.bytes))) << c.name << ": " << s.lastError();
    EXPECT_STREQ(s.name(), "IQ file: ok.wav");
    EXPECT_EQ(s.sampleRateHz(), 48000.0) << c.name;
    EXPECT_EQ(s.frameCount(), 2u) << c.name;
    ASSERT_TRUE(s.start());
    std::complex<float> out[3];
    // Asking for 3 frames from a 2-frame file still returns 3, with the third taken after wrapping
    // to the start.
    ASSERT_EQ(s.read(out, 3), 3u);
    // 16-bit PCM is scaled by 1/32768: 16384 gives 0.5, -32768 gives exactly -1.0, and 32767 gives
    // 32767/32768, just under 1.
    EXPECT_EQ(out[0], std::complex<float>(0.5f, -0.5f)) << c.name;
    EXPECT_EQ(out[1], std::complex<float>(-1.0f, 32767.0f / 32768.0f)) << c.name;
    EXPECT_EQ(out[2], out[0]) << c.name << ": loops back to the first frame";
  }
}

TEST_F(IqFile, RecordedFloatTakePlaysBackBitExactly) {
  // A fixed seed keeps the random take identical in every run.
  std::mt19937 rng(7);
  std::normal_distribution<float> noise(0.0f, 0.3f);
  // 10007 is not a multiple of 4096, so the loop point falls inside a piece.
  std::vector<std::complex<float>> frames(10007);
  for (auto& f : frames) f = {noise(rng), noise(rng)};
  // Negative zero and the smallest denormal must come back bit for bit. memcmp below would catch
  // -0 turned into +0 or a denormal flushed to zero.
  frames[5] = {-0.0f, std::numeric_limits<float>::denorm_min()};
  // The largest finite floats must pass unchanged, unlike the non-finite values zeroed in a later
  // test.
  frames[6] = {std::numeric_limits<float>::max(), -std::numeric_limits<float>::max()};

  IqFileSource s;
  ASSERT_TRUE(s.open(write("iq_20260101_120000_2000000Hz.wav", recorderIqTake(2000000, frames))))
      << s.lastError();
  EXPECT_EQ(s.format(), IqFileSource::kFloat32);
  EXPECT_EQ(s.sampleRateHz(), 2000000.0);
  EXPECT_STREQ(s.name(), "IQ file: iq_20260101_120000_2000000Hz.wav");
  EXPECT_FALSE(s.pacesItself());
  // The rate comes from the file, so setting it is refused and 2 MHz remains. The center frequency
  // is accepted and read back as given.
  EXPECT_FALSE(s.setSampleRateHz(48000));
  EXPECT_EQ(s.sampleRateHz(), 2000000.0);
  EXPECT_TRUE(s.setCenterFrequencyHz(145.5e6));
  EXPECT_EQ(s.centerFrequencyHz(), 145.5e6);

  // A read before start() delivers no frames.
  EXPECT_EQ(s.read(frames.data(), 1), 0u) << "nothing before start";
  ASSERT_TRUE(s.start());
  // Two passes in uneven requests that straddle the 4096-frame pieces and the loop point.
  std::vector<std::complex<float>> got(2 * frames.size());
  size_t at = 0;
  // The requests sum to 20014, exactly two passes of 10007. Cumulative ends are 1, 4096, 8193,
  // 11193, 18193 and 20014, so 4097 crosses a piece boundary and the 3000-frame request crosses
  // the loop point at 10007.
  const size_t requests[] = {1, 4095, 4097, 3000, 7000, 1821};
  for (size_t n : requests) {
    ASSERT_EQ(s.read(got.data() + at, n), n);
    at += n;
  }
  ASSERT_EQ(at, got.size());
  // memcmp compares raw bits, so -0.0f and the denormal must survive exactly.
  EXPECT_EQ(std::memcmp(got.data(), frames.data(), frames.size() * 8), 0);
  EXPECT_EQ(std::memcmp(got.data() + frames.size(), frames.data(), frames.size() * 8), 0);
  // Two clean passes leave the error text empty and the source not failed.
  EXPECT_STREQ(s.lastError(), "");
  EXPECT_FALSE(s.hasFailed());

  // Stop keeps the place; start plays from the beginning again.
  s.stop();
  // After stop(), reads return 0.
  EXPECT_EQ(s.read(got.data(), 4), 0u);
  ASSERT_TRUE(s.start());
  ASSERT_EQ(s.read(got.data(), 4), 4u);
  // The first four frames match frame 0 onward, not the position reached before stop().
  EXPECT_EQ(std::memcmp(got.data(), frames.data(), 4 * 8), 0);
}

TEST_F(IqFile, NonFiniteFloatSamplesBecomeZero) {
  const float inf = std::numeric_limits<float>::infinity();
  const float nan = std::numeric_limits<float>::quiet_NaN();
  IqFileSource s;
  // The frames are (inf, 1), (-inf, NaN) and (0.25, -2). Each non-finite component becomes 0 while
  // its finite partner is kept. Finite values outside [-1, 1], such as -2, pass unchanged.
  ASSERT_TRUE(s.open(write("nf.wav", Riff().fmt(3, 2, 1000, 32)
                                         .chunk("data", floatBytes({inf, 1.0f, -inf, nan, 0.25f, -2.0f}))
                                         .bytes())));
  ASSERT_TRUE(s.start());
  std::complex<float> out[3];
  ASSERT_EQ(s.read(out, 3), 3u);
  EXPECT_EQ(out[0], std::complex<float>(0.0f, 1.0f));
  EXPECT_EQ(out[1], std::complex<float>(0.0f, 0.0f));
  EXPECT_EQ(out[2], std::complex<float>(0.25f, -2.0f));
}

TEST_F(IqFile, LoopContinuesInsideOneRequest) {
  // Frame k holds (k, -k), so the real part identifies the frame and the imaginary part checks
  // pairing.
  std::vector<float> ten;
  for (int k = 0; k < 10; ++k) {
    ten.push_back(static_cast<float>(k));
    ten.push_back(static_cast<float>(-k));
  }
  IqFileSource s;
  ASSERT_TRUE(s.open(write("ten.wav", Riff().fmt(3, 2, 1000, 32).chunk("data", floatBytes(ten)).bytes())));
  ASSERT_TRUE(s.start());
  std::vector<int> order;
  // Five requests of 4 frames over a 10-frame file. The third request gets frames 8, 9, 0, 1, so
  // the wrap happens inside a single read.
  for (int request = 0; request < 5; ++request) {
    std::complex<float> out[4];
    ASSERT_EQ(s.read(out, 4), 4u);
    for (auto v : out) {
      EXPECT_EQ(v.imag(), -v.real());
      order.push_back(static_cast<int>(v.real()));
    }
  }
  EXPECT_EQ(order, (std::vector<int>{0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 0, 1, 2, 3, 4, 5, 6, 7, 8, 9}));
  std::complex<float> none[1];
  // A null buffer and a zero count are both answered with 0.
  EXPECT_EQ(s.read(nullptr, 4), 0u);
  EXPECT_EQ(s.read(none, 0), 0u);
}

TEST_F(IqFile, ReadErrorDeliversZerosAndTellsWhy) {
  std::vector<std::complex<float>> frames(10000, {0.5f, -0.5f});
  const std::string path = write("cut.wav", recorderIqTake(48000, frames));
  IqFileSource s;
  ASSERT_TRUE(s.open(path));
  ASSERT_TRUE(s.start());
  std::vector<std::complex<float>> out(5000);
  // The first 4096 frames are read while the file is intact.
  ASSERT_EQ(s.read(out.data(), 4096), 4096u);

  // The new size keeps the 44-byte header and 4000 frames, so the next read, starting at frame
  // 4096, lies entirely past the end.
  fs::resize_file(path, 44 + 4000 * 8);  // the file shrinks under the player
  // Filling with 9s shows that the zeros checked below were written by the read, not left over.
  std::fill(out.begin(), out.end(), std::complex<float>(9.0f, 9.0f));
  // The count still equals the request even though no sample could be read.
  ASSERT_EQ(s.read(out.data(), 5000), 5000u);
  const std::string text =
      "I/O error while reading 'IQ file: cut.wav' (file truncated or removed during playback?)";
  EXPECT_EQ(s.lastError(), text);
  // The I/O error is reported through lastError() but does not set hasFailed().
  EXPECT_FALSE(s.hasFailed());
  for (size_t i = 0; i < 5000; ++i) ASSERT_EQ(out[i], std::complex<float>(0, 0)) << i;

  // The same place is tried again: zeros while the data is gone, samples once it is back.
  ASSERT_EQ(s.read(out.data(), 10), 10u);
  EXPECT_EQ(out[0], std::complex<float>(0, 0));
  // Rewriting the full 80044-byte file restores frame 4096 onward, so the next read at the same
  // place delivers samples again.
  std::ofstream(path, std::ios::binary | std::ios::trunc)
      .write(recorderIqTake(48000, frames).data(), 44 + 10000 * 8);
  ASSERT_EQ(s.read(out.data(), 10), 10u);
  EXPECT_EQ(out[0], std::complex<float>(0.5f, -0.5f));
}

TEST_F(IqFile, ReopeningReplacesTheFile) {
  IqFileSource s;
  ASSERT_TRUE(s.open(write("a.wav", Riff().fmt(1, 2, 8000, 16).chunk("data", pcmFrames({{1, 1}})).bytes())));
  ASSERT_TRUE(s.start());
  // Opening a mono file fails, stops playback and drops the previous file, leaving the generic
  // name.
  EXPECT_FALSE(s.open(write("b.wav", Riff().fmt(1, 1, 8000, 16).chunk("data", pcmFrames({{1, 1}})).bytes())));
  EXPECT_FALSE(s.isRunning());
  EXPECT_STREQ(s.name(), "IQ file");
  // The next successful open clears the earlier error text and takes the new file's rate.
  ASSERT_TRUE(s.open(write("c.wav", Riff().fmt(3, 2, 96000, 32).chunk("data", floatBytes({1, 2})).bytes())));
  EXPECT_STREQ(s.lastError(), "");
  EXPECT_EQ(s.sampleRateHz(), 96000.0);
  EXPECT_FALSE(s.isRunning()) << "playback begins with start";

  // A source from the factory is unopened, with zero rate and frequency, and is used only through
  // the IqSource interface.
  std::unique_ptr<IqSource> fresh = makeIqFileSource();
  EXPECT_STREQ(fresh->name(), "IQ file");
  EXPECT_EQ(fresh->sampleRateHz(), 0.0);
  EXPECT_EQ(fresh->centerFrequencyHz(), 0.0);
}

// The GUI thread retunes and reads the error text while the source thread plays into a read
// error; run under ThreadSanitizer with the "threads" label.
TEST_F(IqFile, ThreadsRetuneAndErrorTextWhilePlaying) {
  // 50000 frames at 480 per read keep the player busy for about a hundred reads before it reaches
  // the truncated region.
  std::vector<std::complex<float>> frames(50000, {0.25f, 0.25f});
  const std::string path = write("busy.wav", recorderIqTake(48000, frames));
  IqFileSource s;
  ASSERT_TRUE(s.open(path));
  ASSERT_TRUE(s.start());
  std::atomic<bool> done{false};
  std::thread player([&] {
    std::vector<std::complex<float>> out(480);
    // Up to 4000 reads of 480 frames; done ends the loop early once the retuning thread is
    // through.
    for (int i = 0; i < 4000 && !done; ++i) s.read(out.data(), out.size());
  });
  // The file is shrunk while the player runs, so reads at or past frame 1000 hit the I/O error.
  fs::resize_file(path, 44 + 1000 * 8);  // errors start once playback passes frame 1000
  for (int i = 0; i < 2000; ++i) {
    s.setCenterFrequencyHz(1e6 + i);
    std::string text = s.lastError();
    // Text read concurrently must be either empty or a whole I/O error message, never a torn mix.
    EXPECT_TRUE(text.empty() || text.rfind("I/O error while reading", 0) == 0) << text;
  }
  done = true;
  player.join();
  // The last retune stored was for i = 1999.
  EXPECT_EQ(s.centerFrequencyHz(), 1e6 + 1999);
}
