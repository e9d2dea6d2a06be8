#pragma once
// Plays a two-channel IQ WAV file (channel 0 = I, channel 1 = Q; 16-bit PCM or 32-bit float) in
// an endless loop. Validates the file on open with a specific message per defect; never blocks
// and does not pace itself (the receiver's source thread paces it at the file's rate).
//
// Threads: start, stop and read belong to the receiver (its control lock or its source thread).
// The centre is retuned by the GUI thread while the source thread plays, and a read error is
// recorded by the source thread while others may ask for it, so those two are guarded.
#include <atomic>
#include <cstdint>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "source/iq_source.h"

namespace selvane::source {

class IqFileSource : public IqSource {
 public:
  enum Format : int { kNone = 0, kPcm16 = 1, kFloat32 = 2 };
  // Frames per piece read from the file.
  static constexpr uint64_t kPieceFrames = 4096;
  // Chunks walked before a file without both fmt and data is given up on.
  static constexpr int kMaxChunks = 256;

  IqFileSource() = default;
  ~IqFileSource() override = default;

  bool start() override;
  void stop() override { running_ = false; }
  bool isRunning() const override { return running_; }
  bool pacesItself() const override { return false; }
  double sampleRateHz() const override { return sampleRateHz_; }
  bool setSampleRateHz(double) override { return false; }  // the rate belongs to the file
  double centerFrequencyHz() const override { return centerFrequencyHz_.load(); }
  bool setCenterFrequencyHz(double hz) override {
    centerFrequencyHz_ = hz;
    return true;
  }
  size_t read(std::complex<float>* out, size_t maxSamples) override;
  bool hasFailed() const override { return false; }  // read errors only show in lastError
  const char* name() const override { return name_.c_str(); }
  // A copy owned by the calling thread, valid until that thread asks a file source again.
  const char* lastError() const override;

  // Raw reads at the stream's current position; the count actually read.
  virtual size_t readRaw(char* dst, size_t bytes);
  virtual size_t readHeaderBytes(char* dst, size_t bytes);

  // Opens and validates a file; on failure lastError holds the reason and the source is closed.
  bool open(const std::string& path);

  int format() const { return format_; }
  uint64_t frameCount() const { return frameCount_; }

 private:
  bool fail(const std::string& message);
  void setError(const std::string& message);
  void convertFrames(const char* src, std::complex<float>* dst, uint64_t frames) const;

  std::ifstream file_;
  std::string name_ = "IQ file";
  mutable std::mutex errorMutex_;  // guards lastError_
  std::string lastError_;
  int format_ = kNone;
  double sampleRateHz_ = 0.0;
  std::atomic<double> centerFrequencyHz_{0.0};
  uint64_t dataStart_ = 0;
  uint64_t frameCount_ = 0;
  uint64_t position_ = 0;
  uint64_t bytesPerFrame_ = 0;
  bool opened_ = false;
  bool running_ = false;
  std::vector<char> buffer_;
};

std::unique_ptr<IqFileSource> makeIqFileSource();

}  // namespace selvane::source
