#pragma once
// One WAV take: raw IQ as two-channel 32-bit float, or 48 kHz audio as mono 16-bit PCM.
// Started and closed on a control thread, written on the DSP thread while attached.
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <ctime>
#include <string>
#include <vector>

namespace selvane::audio {

class WavWriter {
 public:
  enum Kind : uint32_t { kIq = 0, kAudio = 1 };
  // Largest data chunk: data size + 36 must still fit the 32-bit RIFF size.
  static constexpr uint64_t kMaxDataBytes = 4294967259ull;

  WavWriter() = default;
  // A writer whose takes stop growing at maxDataBytes (at most kMaxDataBytes).
  explicit WavWriter(uint64_t maxDataBytes) : maxDataBytes_(maxDataBytes < kMaxDataBytes ? maxDataBytes : kMaxDataBytes) {}
  ~WavWriter();
  WavWriter(const WavWriter&) = delete;
  WavWriter& operator=(const WavWriter&) = delete;

  bool start(uint32_t kind, const std::string& folder, double rateHz, std::string& error);
  void writeIq(const std::complex<float>* samples, size_t count);
  void writeAudio(const float* samples, size_t count);
  // Patches the header sizes and closes. Returns false when the take is damaged: a write
  // failed during it, or the header could not be patched or the file not closed cleanly.
  bool close();

  bool isOpen() const { return open_.load(std::memory_order_acquire); }
  uint64_t framesWritten() const { return frames_.load(std::memory_order_relaxed); }
  uint64_t bytesWritten() const { return bytes_.load(std::memory_order_relaxed); }
  // A short write stopped the take from growing (the disk is full, the file went away, ...).
  bool writeFailed() const { return writeFailed_.load(std::memory_order_acquire); }
  // The take reached the WAV size limit; samples beyond it were dropped.
  bool sizeLimitReached() const { return limitReached_.load(std::memory_order_acquire); }
  // "" while the take is healthy, else a "recorder: " text for the status line.
  std::string problem() const;
  const std::string& path() const { return path_; }

  // "%s_%04d%02d%02d_%02d%02d%02d_%lldHz.wav" for kind "iq"/"audio", a local time and a rate.
  static std::string fileName(uint32_t kind, const std::tm& local, double rateHz);

 private:
  bool writePiece(size_t bytes);

  uint64_t maxDataBytes_ = kMaxDataBytes;
  std::FILE* file_ = nullptr;
  uint32_t kind_ = kIq;
  std::atomic<bool> open_{false};
  std::atomic<uint64_t> frames_{0};
  std::atomic<uint64_t> bytes_{0};
  std::atomic<bool> writeFailed_{false};
  std::atomic<bool> limitReached_{false};
  std::vector<char> stdioBuffer_;
  std::vector<unsigned char> convert_;
  std::string path_;
};

}  // namespace selvane::audio
