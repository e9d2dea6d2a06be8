// readWavHeader, componentDbc and the radio choice of the device checks.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "tests/support/scoped_temp_dir.h"

namespace selvane::app {
namespace {

// Little-endian WAV pieces.
void put16(std::string& s, uint16_t v) {
  s.push_back(static_cast<char>(v & 0xFF));
  s.push_back(static_cast<char>(v >> 8));
}
void put32(std::string& s, uint32_t v) {
  put16(s, static_cast<uint16_t>(v & 0xFFFF));
  put16(s, static_cast<uint16_t>(v >> 16));
}
std::string chunk(const char* id, const std::string& body, uint32_t declared) {
  std::string s(id, 4);
  put32(s, declared);
  s += body;
  return s;
}
std::string chunk(const char* id, const std::string& body) {
  std::string s = chunk(id, body, static_cast<uint32_t>(body.size()));
  if (body.size() % 2) s.push_back('\0');  // chunks are padded to an even length
  return s;
}
std::string fmtBody(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, size_t extra = 0) {
  std::string s;
  put16(s, format);
  put16(s, channels);
  put32(s, rate);
  put32(s, rate * channels * bits / 8);
  put16(s, static_cast<uint16_t>(channels * bits / 8));
  put16(s, bits);
  s.append(extra, '\x55');
  return s;
}
std::string riff(const std::string& chunks) {
  std::string s = "RIFF";
  put32(s, static_cast<uint32_t>(4 + chunks.size()));
  return s + "WAVE" + chunks;
}

struct WavCase {
  const char* name;
  std::string bytes;
  bool ok;
  uint32_t rate;
  uint16_t channels;
  uint16_t bits;
  uint64_t dataBytes;
};

TEST(ReadWavHeader, ChunkLayouts) {
  const std::string pcm = fmtBody(1, 1, 48000, 16);
  const std::string data(10, '\x01');
  const WavCase cases[] = {
      {"plain", riff(chunk("fmt ", pcm) + chunk("data", data)), true, 48000, 1, 16, 10},
      {"data before fmt", riff(chunk("data", data) + chunk("fmt ", pcm)), true, 48000, 1, 16, 10},
      {"odd chunk padded", riff(chunk("LIST", "abc") + chunk("fmt ", pcm) + chunk("data", data)), true, 48000, 1, 16, 10},
      {"long fmt", riff(chunk("fmt ", fmtBody(3, 2, 2000000, 32, 2)) + chunk("data", data)), true, 2000000, 2, 32, 10},
      // A streamed take whose data size was never patched: the declared size is reported.
      {"declared data size", riff(chunk("fmt ", pcm) + chunk("data", data, 0xFFFFFFF0u)), true, 48000, 1, 16, 0xFFFFFFF0u},
      {"no data chunk", riff(chunk("fmt ", pcm) + chunk("LIST", "info")), false, 0, 0, 0, 0},
      {"no fmt chunk", riff(chunk("data", data)), false, 0, 0, 0, 0},
      {"short fmt ignored", riff(chunk("fmt ", pcm.substr(0, 14)) + chunk("data", data)), false, 0, 0, 0, 0},
      {"fmt cut off", riff(chunk("data", data) + chunk("fmt ", pcm).substr(0, 14)), false, 0, 0, 0, 0},
      {"not RIFF", "RIFX" + riff(chunk("fmt ", pcm) + chunk("data", data)).substr(4), false, 0, 0, 0, 0},
      {"not WAVE", riff(chunk("fmt ", pcm) + chunk("data", data)).replace(8, 4, "AVI "), false, 0, 0, 0, 0},
      {"too short", "RIFF\x04\0\0\0WAV", false, 0, 0, 0, 0},
      {"empty", "", false, 0, 0, 0, 0},
  };
  testkit::ScopedTempDir dir;
  for (const WavCase& c : cases) {
    const std::string path = dir.file("take.wav");
    testkit::writeFile(path, c.bytes);
    uint32_t rate = 0;
    uint16_t channels = 0, bits = 0;
    uint64_t dataBytes = 0;
    EXPECT_EQ(readWavHeader(path, rate, channels, bits, dataBytes), c.ok) << c.name;
    if (!c.ok) continue;
    EXPECT_EQ(rate, c.rate) << c.name;
    EXPECT_EQ(channels, c.channels) << c.name;
    EXPECT_EQ(bits, c.bits) << c.name;
    EXPECT_EQ(dataBytes, c.dataBytes) << c.name;
  }
  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  uint64_t dataBytes = 0;
  EXPECT_FALSE(readWavHeader(dir.file("missing.wav"), rate, channels, bits, dataBytes));
}

double dbc(const std::vector<float>& x, size_t valid, double rate, double hz) {
  return componentDbc(ComponentRecord{valid, rate, x}, hz);
}

TEST(ComponentDbc, ToneShareOfTheTotalPower) {
  // A whole number of cycles in the 4096-sample window: a real tone holds half its power at +f.
  const double rate = 256000.0;
  std::vector<float> x(8192);
  for (size_t i = 0; i < x.size(); ++i) x[i] = 0.25f * static_cast<float>(std::cos(2.0 * M_PI * 16000.0 * i / rate));
  EXPECT_NEAR(dbc(x, x.size(), rate, 16000.0), 10.0 * std::log10(0.5), 1e-3);
  EXPECT_LT(dbc(x, x.size(), rate, 57000.0), -60.0);
  // Only the first 4096 samples count: a loud tail changes nothing.
  for (size_t i = 4096; i < x.size(); ++i) x[i] = 100.0f;
  EXPECT_NEAR(dbc(x, x.size(), rate, 16000.0), 10.0 * std::log10(0.5), 1e-3);
}

TEST(ComponentDbc, SilenceAndShortBlocksGiveTheFloor) {
  std::vector<float> silence(4096, 0.0f);
  EXPECT_EQ(dbc(silence, silence.size(), 250000.0, 19000.0), -200.0);
  std::vector<float> tone(4096, 0.5f);
  EXPECT_EQ(dbc(tone, 4095, 250000.0, 0.0), -200.0);  // fewer valid samples than the window
  EXPECT_EQ(dbc(std::vector<float>(100, 0.5f), 4096, 250000.0, 0.0), -200.0);  // a record that overstates its count
  // A DC block measured at 0 Hz is all signal: 0 dBc.
  EXPECT_NEAR(dbc(tone, tone.size(), 250000.0, 0.0), 0.0, 1e-6);
}

TEST(FirstRadio, SoundCardsAreSkipped) {
  using source::SoapyDeviceInfo;
  EXPECT_EQ(firstRadio({}), nullptr);
  const std::vector<SoapyDeviceInfo> cards = {{"Speakers", "driver=audio, label=Speakers"}};
  EXPECT_EQ(firstRadio(cards), nullptr);
  const std::vector<SoapyDeviceInfo> mixed = {{"Speakers", "driver=audio, label=Speakers"},
                                              {"Radio A", "driver=rtlsdr, serial=1"},
                                              {"Radio B", "driver=hackrf, serial=2"}};
  ASSERT_NE(firstRadio(mixed), nullptr);
  EXPECT_EQ(firstRadio(mixed)->label, "Radio A");
}

}  // namespace
}  // namespace selvane::app
