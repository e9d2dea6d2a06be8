/*
 * Plays the frames of a two-channel RIFF/WAVE file as complex floats in an endless loop. open
 * walks the chunks, checks the fmt fields, and records the data start, the number of whole frames
 * and their size. start seeks the stream to the data start. read pulls pieces of at most
 * kPieceFrames frames, converts them and rewinds when position_ reaches frameCount_. read returns
 * 0 until start has succeeded, and start fails until open has.
 */
#include "source/iq_file_source.h"

#include <algorithm>
#include <bit>
#include <cstring>

namespace selvane::source {

static_assert(std::endian::native == std::endian::little,
              "WAV samples are little-endian and are copied as they are");

namespace {

// Assembles little-endian fields byte by byte, so alignment does not matter: bytes 44 AC 00 00
// give 44100.
uint16_t le16(const unsigned char* p) { return static_cast<uint16_t>(p[0] | (p[1] << 8)); }
uint32_t le32(const unsigned char* p) {
  return static_cast<uint32_t>(p[0]) | (static_cast<uint32_t>(p[1]) << 8) |
         (static_cast<uint32_t>(p[2]) << 16) | (static_cast<uint32_t>(p[3]) << 24);
}

// Cuts after the last slash or backslash, so "dir\iq.wav" gives "iq.wav"; a path without either is
// kept whole.
std::string fileNameOf(const std::string& path) {
  size_t cut = path.find_last_of("/\\");
  return cut == std::string::npos ? path : path.substr(cut + 1);
}

}  // namespace

std::unique_ptr<IqFileSource> makeIqFileSource() { return std::make_unique<IqFileSource>(); }

size_t IqFileSource::readRaw(char* dst, size_t bytes) {
  file_.read(dst, static_cast<std::streamsize>(bytes));
  return static_cast<size_t>(file_.gcount());
}

size_t IqFileSource::readHeaderBytes(char* dst, size_t bytes) {
  file_.read(dst, static_cast<std::streamsize>(bytes));
  return static_cast<size_t>(file_.gcount());
}

void IqFileSource::setError(const std::string& message) {
  std::lock_guard<std::mutex> g(errorMutex_);
  lastError_ = message;
}

// The copy is taken under the lock because the source thread may rewrite lastError_ meanwhile.
// Each thread keeps its own copy, so the returned pointer stays valid after unlocking.
const char* IqFileSource::lastError() const {
  thread_local std::string copy;
  {
    std::lock_guard<std::mutex> g(errorMutex_);
    copy = lastError_;
  }
  return copy.c_str();
}

// Clears every field open sets, so a rejected file leaves no earlier file's format, rate or frame
// count behind. running_ is left alone because open has already called stop().
bool IqFileSource::fail(const std::string& message) {
  setError(message);
  opened_ = false;
  format_ = kNone;
  sampleRateHz_ = 0.0;
  dataStart_ = 0;
  frameCount_ = 0;
  position_ = 0;
  bytesPerFrame_ = 0;
  if (file_.is_open()) file_.close();
  file_.clear();
  return false;
}

bool IqFileSource::open(const std::string& path) {
  stop();
  opened_ = false;
  format_ = kNone;
  setError(std::string());
  name_ = "IQ file";
  if (file_.is_open()) file_.close();
  file_.clear();

  file_.open(path, std::ios::in | std::ios::binary);
  if (!file_.is_open()) return fail("cannot open file: " + path);

  file_.seekg(0, std::ios::end);
  std::streamoff endPos = file_.tellg();
  const uint64_t fileSize = endPos > 0 ? static_cast<uint64_t>(endPos) : 0;
  unsigned char riff[12];
  file_.clear();
  file_.seekg(0);
  if (endPos < 12 || readHeaderBytes(reinterpret_cast<char*>(riff), 12) != 12 ||
      std::memcmp(riff, "RIFF", 4) != 0 || std::memcmp(riff + 8, "WAVE", 4) != 0)
    return fail("not a RIFF/WAVE file: " + path);

  bool haveFmt = false, haveData = false;
  uint16_t tag = 0, channels = 0, bits = 0;
  uint32_t rate = 0;
  uint64_t dataStart = 0, dataSize = 0;
  uint64_t pos = 12;
  int chunks = 0;
  // Each chunk is an 8-byte header (a four-character id and a little-endian size) followed by its
  // body. The walk ends when fewer than 8 bytes remain.
  while (fileSize >= pos + 8) {
    unsigned char header[8];
    file_.clear();
    file_.seekg(static_cast<std::streamoff>(pos));
    if (readHeaderBytes(reinterpret_cast<char*>(header), 8) != 8) break;
    ++chunks;
    const uint32_t size = le32(header + 4);
    if (!haveFmt && std::memcmp(header, "fmt ", 4) == 0) {
      if (size < 16)
        return fail("fmt chunk too small (" + std::to_string(size) + " bytes, need 16)");
      unsigned char fmt[16];
      // Only the first 16 bytes of fmt are read: the tag at offset 0, channels at 2, rate at 4 and
      // bits per sample at 14. Any extension bytes are passed over by the size-based step below.
      if (readHeaderBytes(reinterpret_cast<char*>(fmt), 16) != 16)
        return fail("fmt chunk extends past end of file");
      tag = le16(fmt);
      channels = le16(fmt + 2);
      rate = le32(fmt + 4);
      bits = le16(fmt + 14);
      haveFmt = true;
      if (haveData) break;
    } else if (!haveData && std::memcmp(header, "data", 4) == 0) {
      // Before the format is known it is only remembered and walked over like any other chunk.
      dataStart = pos + 8;
      dataSize = size;
      haveData = true;
      if (haveFmt) break;
    }
    // A body of odd size carries one pad byte, so a 17-byte chunk at 12 puts the next header at 12
    // + 8 + 17 + 1 = 38.
    pos += 8 + static_cast<uint64_t>(size) + (size & 1u);
    if (chunks >= kMaxChunks)
      return fail("gave up walking RIFF chunks after " + std::to_string(kMaxChunks) +
                  " of them without finding both fmt and data (corrupt file?)");
  }

  if (!haveFmt) return fail("missing fmt chunk");
  if (tag != 1 && tag != 3)
    return fail("unsupported format tag " + std::to_string(tag) +
                " (only PCM=1 and IEEE float=3; ADPCM/extensible are not supported)");
  if (channels != 2)
    return fail("IQ playback needs exactly 2 channels (ch0=I, ch1=Q); file has " +
                std::to_string(channels));
  if (tag == 1 && bits != 16)
    return fail("unsupported PCM bit depth " + std::to_string(bits) + "-bit (only 16-bit PCM)");
  if (tag == 3 && bits != 32)
    return fail("unsupported IEEE float bit depth " + std::to_string(bits) +
                "-bit (only 32-bit float)");
  if (rate == 0) return fail("fmt chunk declares a zero sample rate");
  if (!haveData) return fail("missing data chunk");
  if (fileSize < dataStart + dataSize)
    return fail("truncated data chunk: header declares " + std::to_string(dataSize) +
                " bytes but only " + std::to_string(fileSize - dataStart) + " remain in the file");
  const uint64_t bytesPerFrame = tag == 1 ? 4 : 8;
  const uint64_t frames = dataSize / bytesPerFrame;
  if (frames == 0) return fail("data chunk holds no complete sample frames");

  format_ = tag == 1 ? kPcm16 : kFloat32;
  sampleRateHz_ = rate;
  dataStart_ = dataStart;
  frameCount_ = frames;
  bytesPerFrame_ = bytesPerFrame;
  position_ = 0;
  buffer_.assign(kPieceFrames * bytesPerFrame, 0);
  name_ = "IQ file: " + fileNameOf(path);
  opened_ = true;
  return true;
}

bool IqFileSource::start() {
  if (!opened_) {
    setError("start() before a successful open()");
    return false;
  }
  if (running_) return true;
  file_.clear();
  file_.seekg(static_cast<std::streamoff>(dataStart_));
  position_ = 0;
  running_ = true;
  return true;
}

void IqFileSource::convertFrames(const char* src, std::complex<float>* dst,
                                 uint64_t frames) const {
  if (format_ == kPcm16) {
    const int16_t* s = reinterpret_cast<const int16_t*>(src);
    float* d = reinterpret_cast<float*>(dst);
    for (uint64_t i = 0; i < 2 * frames; ++i) d[i] = static_cast<float>(s[i]) * (1.0f / 32768.0f);
    return;
  }
  // Float frames are copied; an infinity or NaN (exponent all ones) becomes 0.
  uint32_t* d = reinterpret_cast<uint32_t*>(dst);
  if (src != reinterpret_cast<const char*>(dst)) std::memcpy(d, src, frames * 8);
  for (uint64_t i = 0; i < 2 * frames; ++i)
    d[i] = (d[i] & 0x7f800000u) == 0x7f800000u ? 0u : d[i];
}

// While running, this always reports n samples. The end of the data wraps to its start, and a read
// error fills the rest with zeros, records the error and still returns n.
size_t IqFileSource::read(std::complex<float>* out, size_t n) {
  if (!running_ || !out || n == 0) return 0;
  size_t delivered = 0;
  while (delivered < n) {
    if (position_ >= frameCount_) {
      file_.clear();
      file_.seekg(static_cast<std::streamoff>(dataStart_));
      position_ = 0;
    } else if (!file_) {
      // An earlier piece failed: try the same place again.
      file_.clear();
      file_.seekg(static_cast<std::streamoff>(dataStart_ + position_ * bytesPerFrame_));
    }
    // For example, with 10000 frames, position_ 9000 and n 8192, k is 1000; the next pass wraps
    // and reads 4096 frames from the start.
    const uint64_t k = std::min<uint64_t>({frameCount_ - position_, n - delivered, kPieceFrames});
    const size_t bytes = static_cast<size_t>(k * bytesPerFrame_);
    // Float frames already have the output's layout, so they are read in place.
    char* dst = format_ == kFloat32 ? reinterpret_cast<char*>(out + delivered) : buffer_.data();
    // position_ is not advanced on a short read, so the next call re-seeks to the same frame
    // through the branch above.
    if (readRaw(dst, bytes) < bytes) {
      setError("I/O error while reading '" + name_ +
               "' (file truncated or removed during playback?)");
      std::fill(out + delivered, out + n, std::complex<float>(0.0f, 0.0f));
      return n;
    }
    convertFrames(dst, out + delivered, k);
    position_ += k;
    delivered += static_cast<size_t>(k);
  }
  return n;
}

}  // namespace selvane::source
