/*
 * Records IQ or audio samples to a WAV file. start creates a file under a fresh name and writes a
 * 44-byte header whose sizes are still empty. writeIq and writeAudio convert samples piece by
 * piece into convert_ and append them. close patches the RIFF and data sizes from the byte count.
 * IQ is stored as 32-bit float stereo (format 3, 8 bytes per frame), audio as 16-bit PCM mono
 * (format 1, 2 bytes per frame). Byte and frame counts and the open, failure and limit flags are
 * atomics, so progress can be read while writing goes on.
 */
#include "audio/wav_writer.h"

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <system_error>

namespace selvane::audio {
namespace {

constexpr size_t kStdioBufferBytes = 262144;
constexpr size_t kConvertBytes = 32768;
// 4096 IQ frames of 8 bytes fill exactly the 32768-byte convert_ buffer; audio pieces use a
// quarter of it.
constexpr size_t kPieceFrames = 4096;
// Takes started within the same second get "-2", "-3", ... after the time; past this many the
// start fails instead of overwriting anything.
constexpr int kMaxSameSecondTakes = 1000;

// WAV fields are little-endian, so bytes are written low first whatever the host order.
void putU16(unsigned char* p, uint16_t v) {
  p[0] = static_cast<unsigned char>(v & 0xff);
  p[1] = static_cast<unsigned char>(v >> 8);
}

void putU32(unsigned char* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<unsigned char>((v >> (8 * i)) & 0xff);
}

// Used only on the header offsets 4 and 40.
bool patchU32(std::FILE* f, long offset, uint32_t v) {
  unsigned char b[4];
  putU32(b, v);
  if (std::fseek(f, offset, SEEK_SET) != 0) return false;
  return std::fwrite(b, 1, 4, f) == 4;
}

int16_t toPcm16(float v) {
  if (std::isnan(v)) return 0;
  const double x = std::min(1.0, std::max(-1.0, static_cast<double>(v)));
  // Scaling by 32768 lets -1.0 reach -32768; +1.0 gives 32768, which is clipped to 32767. NaN
  // gives silence.
  long s = std::lround(x * 32768.0);
  if (s > 32767) s = 32767;
  return static_cast<int16_t>(s);
}

}  // namespace

WavWriter::~WavWriter() { close(); }

std::string WavWriter::fileName(uint32_t kind, const std::tm& t, double rateHz) {
  char name[160];
  // For audio at 48000.0 Hz the form is "audio_YYYYMMDD_HHMMSS_48000Hz.wav"; the rate is rounded
  // to whole hertz.
  std::snprintf(name, sizeof name, "%s_%04d%02d%02d_%02d%02d%02d_%lldHz.wav", kind == kIq ? "iq" : "audio",
                t.tm_year + 1900, t.tm_mon + 1, t.tm_mday, t.tm_hour, t.tm_min, t.tm_sec,
                static_cast<long long>(std::llround(rateHz)));
  return name;
}

bool WavWriter::start(uint32_t kind, const std::string& folderIn, double rateHz, std::string& error) {
  error.clear();
  if (isOpen()) {
    error = "recorder: already recording \xe2\x80\x94 stop the current file first";
    return false;
  }
  // Any kind other than kIq is recorded as audio.
  if (kind != kIq) kind = kAudio;
  const uint32_t align = kind == kIq ? 8 : 2;
  if (std::isnan(rateHz) || rateHz < 1.0 || rateHz > 4294967295.0) {
    char text[128];
    std::snprintf(text, sizeof text, "%f", rateHz);
    error = std::string("recorder: sample rate ") + text + " Hz is not representable in a WAV header";
    return false;
  }
  const uint64_t rate = static_cast<uint64_t>(std::llround(rateHz));
  // Byte rate is rate times frame size: IQ at 600 MHz needs 4.8e9, past the 32-bit field, and
  // fails; audio fails above 2147483647 Hz.
  if (rate * align > 4294967295ull) {
    error = "recorder: byte rate overflows the WAV header at " + std::to_string(rate) + " Hz";
    return false;
  }

  // An empty folder means the current directory.
  const std::string folder = folderIn.empty() ? std::string(".") : folderIn;
  namespace fs = std::filesystem;
  std::error_code ec;
  const bool exists = fs::exists(folder, ec);
  if (exists && !fs::is_directory(folder, ec)) {
    error = "recorder: cannot create directory \"" + folder + "\": path exists and is not a directory";
    return false;
  }
  if (!exists) {
    fs::create_directories(folder, ec);
    if (ec) {
      error = "recorder: cannot create directory \"" + folder + "\": " + ec.message();
      return false;
    }
  }

  const std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  const std::string base = fileName(kind, local, rateHz);
  // Never replace an earlier take: "x" opens only a file that does not exist yet.
  const size_t cut = base.rfind('_');  // before "<rate>Hz.wav"
  std::FILE* f = nullptr;
  std::string path;
  for (int n = 1; n <= kMaxSameSecondTakes && !f; ++n) {
    const std::string name = n == 1 ? base : base.substr(0, cut) + "-" + std::to_string(n) + base.substr(cut);
    path = (fs::path(folder) / name).string();
    f = std::fopen(path.c_str(), "wbx");
    // A name that exists moves on to the next number; any other error ends the search at once.
    if (!f && errno != EEXIST) break;
  }
  if (!f) {
    error = "recorder: cannot create \"" + path + "\"";
    return false;
  }

  stdioBuffer_.assign(kStdioBufferBytes, 0);
  // setvbuf has to come before the first write on the stream; stdioBuffer_ lives until close has
  // closed the file.
  std::setvbuf(f, stdioBuffer_.data(), _IOFBF, stdioBuffer_.size());
  unsigned char h[44];
  std::memcpy(h, "RIFF", 4);
  // 36 is the header size minus 8 with no data; together with the data size of 0, this is what the
  // file states until close patches it.
  putU32(h + 4, 36);
  std::memcpy(h + 8, "WAVE", 4);
  std::memcpy(h + 12, "fmt ", 4);
  putU32(h + 16, 16);
  putU16(h + 20, kind == kIq ? 3 : 1);
  putU16(h + 22, kind == kIq ? 2 : 1);
  putU32(h + 24, static_cast<uint32_t>(rate));
  putU32(h + 28, static_cast<uint32_t>(rate * align));
  putU16(h + 32, static_cast<uint16_t>(align));
  putU16(h + 34, kind == kIq ? 32 : 16);
  std::memcpy(h + 36, "data", 4);
  putU32(h + 40, 0);
  if (std::fwrite(h, 1, sizeof h, f) != sizeof h || std::fflush(f) != 0) {
    std::fclose(f);
    stdioBuffer_.clear();
    error = "recorder: writing the WAV header to \"" + path + "\" failed";
    return false;
  }

  convert_.assign(kConvertBytes, 0);
  writeFailed_.store(false);
  limitReached_.store(false);
  frames_.store(0);
  bytes_.store(0);
  kind_ = kind == kIq ? kIq : kAudio;
  file_ = f;
  path_ = path;
  // Set last, with release, so a reader that sees the writer open also sees the new counters and
  // file.
  open_.store(true, std::memory_order_release);
  return true;
}

bool WavWriter::writePiece(size_t bytes) {
  const size_t done = std::fwrite(convert_.data(), 1, bytes, file_);
  const size_t frameBytes = kind_ == kIq ? 8 : 2;
  // Only whole frames count; a torn frame at the end of a failed write stays uncounted in the
  // header, so a reader never sees half a frame.
  const size_t whole = done / frameBytes * frameBytes;
  bytes_.fetch_add(whole, std::memory_order_relaxed);
  frames_.fetch_add(whole / frameBytes, std::memory_order_relaxed);
  if (done != bytes) {
    writeFailed_.store(true, std::memory_order_release);
    return false;
  }
  return true;
}

void WavWriter::writeIq(const std::complex<float>* samples, size_t count) {
  if (!file_ || !isOpen() || kind_ != kIq || !samples || count == 0 || writeFailed()) return;
  size_t done = 0;
  while (done < count) {
    const size_t piece = std::min(kPieceFrames, count - done);
    // writePiece never passes maxDataBytes_, so this difference cannot wrap. With 20 bytes left,
    // room is 2 frames: the limit flag is set, 2 frames are written, and the next pass returns.
    const uint64_t room = (maxDataBytes_ - bytes_.load(std::memory_order_relaxed)) / 8;
    if (room < piece) limitReached_.store(true, std::memory_order_release);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, room));
    if (n == 0) return;
    unsigned char* p = convert_.data();
    for (size_t i = 0; i < n; ++i) {
      const float iq[2] = {samples[done + i].real(), samples[done + i].imag()};
      for (float v : iq) {
        uint32_t bits;
        std::memcpy(&bits, &v, 4);
        putU32(p, bits);
        p += 4;
      }
    }
    if (!writePiece(n * 8)) return;
    done += n;
  }
}

void WavWriter::writeAudio(const float* samples, size_t count) {
  if (!file_ || !isOpen() || kind_ != kAudio || !samples || count == 0 || writeFailed()) return;
  size_t done = 0;
  while (done < count) {
    const size_t piece = std::min(kPieceFrames, count - done);
    const uint64_t room = (maxDataBytes_ - bytes_.load(std::memory_order_relaxed)) / 2;
    if (room < piece) limitReached_.store(true, std::memory_order_release);
    const size_t n = static_cast<size_t>(std::min<uint64_t>(piece, room));
    if (n == 0) return;
    unsigned char* p = convert_.data();
    for (size_t i = 0; i < n; ++i, p += 2) putU16(p, static_cast<uint16_t>(toPcm16(samples[done + i])));
    if (!writePiece(n * 2)) return;
    done += n;
  }
}

bool WavWriter::close() {
  // Cleared before the handle is released, so isOpen() already reads false.
  open_.store(false, std::memory_order_release);
  if (!file_) return true;
  std::FILE* f = file_;
  file_ = nullptr;
  const uint64_t data = bytes_.load(std::memory_order_relaxed);
  bool ok = std::fflush(f) == 0;
  // Both sizes are patched even when the flush failed; any failure marks the take failed.
  ok = patchU32(f, 4, static_cast<uint32_t>(data + 36)) && ok;
  ok = patchU32(f, 40, static_cast<uint32_t>(data)) && ok;
  ok = std::fclose(f) == 0 && ok;
  if (!ok) writeFailed_.store(true, std::memory_order_release);
  stdioBuffer_.clear();
  stdioBuffer_.shrink_to_fit();
  // Also false when a write during recording had already failed.
  return ok && !writeFailed();
}

std::string WavWriter::problem() const {
  // A write failure is reported ahead of the size limit.
  if (writeFailed()) return "recorder: writing \"" + path_ + "\" failed; the take is incomplete";
  if (sizeLimitReached()) return "recorder: \"" + path_ + "\" reached the WAV size limit; later samples were not recorded";
  return {};
}

}  // namespace selvane::audio
