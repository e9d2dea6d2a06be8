// Record check: a one-second IQ and audio take of the signal generator, read back and measured.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <system_error>

#include "app/self_test_util.h"
#include "app/self_tests.h"
#include "audio/wav_writer.h"
#include "platform/folders.h"
#include "source/iq_file_source.h"

namespace selvane::app {
namespace {

namespace fs = std::filesystem;

// Little-endian 32-bit read: the bytes 80 BB 00 00 give 0xBB80 = 48000.
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | static_cast<uint32_t>(p[1]) << 8 | static_cast<uint32_t>(p[2]) << 16 |
         static_cast<uint32_t>(p[3]) << 24;
}
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | p[1] << 8); }

// A fresh folder name per run: 100-ns ticks of the system clock since 1970.
std::string recordCheckFolder() {
  // Without TEMP the folder is made under the current directory.
  const std::string temp = platform::envValue("TEMP");
  const fs::path base = temp.empty() ? fs::path(".") : fs::path(temp);
  // The folder name uses ticks of 100 ns since 1970, taken from the system clock.
  const auto ticks = std::chrono::duration_cast<std::chrono::duration<long long, std::ratio<1, 10000000>>>(
                         std::chrono::system_clock::now().time_since_epoch())
                         .count();
  std::string leaf = "selvane-record-check-";
  leaf += std::to_string(ticks);
  return (base / leaf).string();
}

int recordCheckBody() {
  const std::string folder = recordCheckFolder();

  dsp::Receiver rx(selfTestReceiverConfig());
  source::SigGenSynth& gen = rx.signalGenerator();
  // A -30 dB tone 300 kHz off centre over a -90 dB noise floor gives both takes real content.
  gen.setTone(0, 300000.0, -30.0f);
  gen.setNoiseDb(-90.0f);
  rx.start();

  audio::WavWriter iq;
  audio::WavWriter audio;
  std::string error;
  // The IQ take runs at the receiver's 2 MHz rate and the audio take at 48 kHz; if the audio start
  // fails, the IQ writer is closed before returning.
  if (!iq.start(audio::WavWriter::kIq, folder, 2000000.0, error)) {
    rx.stop();
    std::printf("record-check FAIL iq start: %s\n", error.c_str());
    return 1;
  }
  if (!audio.start(audio::WavWriter::kAudio, folder, 48000.0, error)) {
    iq.close();
    rx.stop();
    std::printf("record-check FAIL audio start: %s\n", error.c_str());
    return 1;
  }

  // The window is measured from just before the recorders are attached to just after they are
  // detached, so the expected sample count follows the real time, not the nominal second.
  const auto t0 = SelfTestClock::now();
  rx.setIqRecorder(&iq);
  rx.setAudioRecorder(&audio);
  std::this_thread::sleep_for(std::chrono::seconds(1));
  // Recorders are detached from the receiver before either writer is closed.
  rx.setIqRecorder(nullptr);
  rx.setAudioRecorder(nullptr);
  const double window = std::chrono::duration<double>(SelfTestClock::now() - t0).count();
  iq.close();
  audio.close();
  rx.stop();
  // The frame counters are read after close, when no further writes can reach them.
  const uint64_t iqSamples = iq.framesWritten();
  const uint64_t audioSamples = audio.framesWritten();

  std::string iqPath, audioPath;
  std::error_code ec;
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string name = it->path().filename().string();
    // rfind at position 0 is a prefix test; a file named "iq_..." fills iqPath, and "audio_..."
    // fills audioPath.
    if (name.rfind("iq_", 0) == 0) iqPath = it->path().string();
    if (name.rfind("audio_", 0) == 0) audioPath = it->path().string();
  }
  // A directory error, or a take missing from the folder, fails the check before any file is
  // opened.
  if (ec || iqPath.empty() || audioPath.empty()) {
    std::printf("record-check FAIL takes not found in %s\n", folder.c_str());
    return 1;
  }

  {
    // The scope closes the reopened IQ file before its size is taken below.
    source::IqFileSource file;
    if (!file.open(iqPath)) {
      std::printf("record-check FAIL iq reopen: %s\n", file.lastError());
      return 1;
    }
    // Readback must return exactly the 2 MHz rate the writer was given.
    if (file.sampleRateHz() != 2000000.0) {
      std::printf("record-check FAIL iq rate readback %.0f != 2000000\n", file.sampleRateHz());
      return 1;
    }
    std::vector<std::complex<float>> replay(4096);
    file.start();
    // The check needs at least 4096 complex samples to replay from the start of the take.
    const size_t got = file.read(replay.data(), replay.size());
    file.stop();
    if (got < replay.size()) {
      std::printf("record-check FAIL iq replay read %llu of %llu\n", static_cast<unsigned long long>(got),
                  static_cast<unsigned long long>(replay.size()));
      return 1;
    }
  }

  const uintmax_t size = fs::file_size(iqPath, ec);
  // Anything shorter than the 44-byte header counts as truncated.
  if (ec || size < 44) {
    std::printf("record-check FAIL iq file unreadable/truncated\n");
    return 1;
  }
  // Each IQ frame takes 8 bytes after the 44-byte header: a file of 2000044 bytes holds 250000
  // frames, which must equal the writer's own counter.
  const uint64_t fileFrames = (static_cast<uint64_t>(size) - 44) / 8;
  if (fileFrames != iqSamples) {
    std::printf("record-check FAIL iq file frames %llu != counter %llu\n", static_cast<unsigned long long>(fileFrames),
                static_cast<unsigned long long>(iqSamples));
    return 1;
  }
  const double expected = 2000000.0 * window;
  // Allows 10% either way: a window of 1.002 s expects 2004000 samples, give or take 200400.
  if (std::fabs(static_cast<double>(iqSamples) - expected) > 0.1 * expected) {
    std::printf("record-check FAIL iq_samples=%llu outside 10%% of %.0f (window %.3f s)\n",
                static_cast<unsigned long long>(iqSamples), expected, window);
    return 1;
  }

  uint32_t rate = 0;
  uint16_t channels = 0, bits = 0;
  uint64_t dataBytes = 0;
  if (!readWavHeader(audioPath, rate, channels, bits, dataBytes)) {
    std::printf("record-check FAIL audio WAV does not parse\n");
    return 1;
  }
  if (rate != 48000 || channels != 1 || bits != 16) {
    std::printf("record-check FAIL audio header rate=%lu channels=%u bits=%u (want 48000/1/16)\n",
                static_cast<unsigned long>(rate), static_cast<unsigned>(channels), static_cast<unsigned>(bits));
    return 1;
  }
  // Mono 16-bit audio takes 2 bytes per sample, so 48000 samples need 96000 data bytes.
  if (dataBytes != 2 * audioSamples) {
    std::printf("record-check FAIL audio data bytes %llu != 2 x %llu\n", static_cast<unsigned long long>(dataBytes),
                static_cast<unsigned long long>(audioSamples));
    return 1;
  }
  std::printf("record-check PASS iq_samples=%llu audio_samples=%llu\n", static_cast<unsigned long long>(iqSamples),
              static_cast<unsigned long long>(audioSamples));
  return 0;
}

}  // namespace

// Walks the RIFF chunks after the 12-byte RIFF/WAVE header; a repeated chunk overwrites earlier
// values, and a stream error ends the walk.
bool readWavHeader(const std::string& path, uint32_t& rate, uint16_t& channels, uint16_t& bits,
                   uint64_t& dataBytes) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return false;
  unsigned char riff[12];
  if (!in.read(reinterpret_cast<char*>(riff), sizeof riff)) return false;
  if (std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0) return false;

  bool fmtSeen = false, dataSeen = false;
  unsigned char header[8];
  while (in.read(reinterpret_cast<char*>(header), sizeof header)) {
    const uint32_t size = le32(header + 4);
    // RIFF chunks are padded to even length, so an odd size skips one more byte.
    uint64_t skip = static_cast<uint64_t>(size) + (size & 1u);
    // Reads only the first 16 bytes of the format chunk: channels at offset 2, rate at 4, bits per
    // sample at 14.
    if (std::memcmp(header, "fmt ", 4) == 0 && size >= 16) {
      unsigned char fmt[16];
      if (!in.read(reinterpret_cast<char*>(fmt), sizeof fmt)) return false;
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      bits = le16(fmt + 14);
      fmtSeen = true;
      // The 16 bytes already read are taken off the skip, so the seek lands on the next chunk
      // header.
      skip -= 16;
    } else if (std::memcmp(header, "data", 4) == 0) {
      // The data chunk's size is recorded and its body seeked over, not read.
      dataBytes = size;
      dataSeen = true;
    }
    // A failed seek ends the walk; the result then depends on which chunks were already seen.
    if (!in.seekg(static_cast<std::streamoff>(skip), std::ios::cur)) break;
  }
  return fmtSeen && dataSeen;
}

int runRecordCheck() { return guardedSelfTest("record-check", recordCheckBody); }

}  // namespace selvane::app
