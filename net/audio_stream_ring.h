#pragma once
// The last two seconds of demodulated audio for web listeners. The window writes once per
// frame; every open stream reads with a cursor of its own, so a slow listener only loses its
// own audio and never holds anyone else up.
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <vector>

namespace selvane::net {

class AudioStreamRing {
 public:
  explicit AudioStreamRing(std::uint64_t capacity);

  // Appends count samples; of a write larger than the ring only its newest part is kept.
  void write(const float* samples, std::uint64_t count);
  // Copies up to max samples from cursor on and advances it. A cursor that fell behind the
  // oldest retained sample, or is ahead of the newest (the ring was cleared), restarts at the
  // oldest retained sample.
  std::uint64_t read(std::uint64_t& cursor, float* destination, std::uint64_t max);
  void clear();
  std::uint64_t totalWritten() const;
  std::uint64_t capacity() const { return capacity_; }

 private:
  mutable std::mutex mutex_;
  std::vector<float> samples_;
  const std::uint64_t capacity_;
  std::uint64_t totalWritten_ = 0;
};

// Mono samples in -1..1 to signed 16-bit little-endian PCM, 2 * count bytes; NaN becomes 0.
void floatToPcm16le(const float* in, std::uint64_t count, std::uint8_t* out);

}  // namespace selvane::net
