/*
 * Keeps a fixed-size ring of float samples under one mutex, indexed by the running total written,
 * so each reader's cursor is an absolute sample number and its slot is that number modulo the
 * capacity. Writes overwrite the oldest samples. Reads pull a stale cursor forward to the oldest
 * retained sample. floatToPcm16le turns read samples into 16-bit little-endian bytes.
 */
#include "net/audio_stream_ring.h"

#include <algorithm>
#include <cmath>

namespace selvane::net {

AudioStreamRing::AudioStreamRing(std::uint64_t capacity)
    : samples_(static_cast<std::size_t>(capacity == 0 ? 1 : capacity), 0.0f),
      capacity_(capacity == 0 ? 1 : capacity) {}

void AudioStreamRing::write(const float* samples, std::uint64_t count) {
  if (!samples || count == 0) return;
  std::lock_guard<std::mutex> lock(mutex_);
  // Only the newest capacity samples can survive, so the older part is skipped but still counted:
  // capacity 4 and count 6 advance the total by 2 and copy the last 4.
  if (count >= capacity_) {
    totalWritten_ += count - capacity_;
    samples += count - capacity_;
    count = capacity_;
  }
  std::uint64_t slot = totalWritten_ % capacity_;
  // The copy is split where the block crosses the end of storage; the second copy is empty when it
  // does not.
  std::uint64_t first = std::min(count, capacity_ - slot);
  std::copy(samples, samples + first, samples_.begin() + static_cast<std::ptrdiff_t>(slot));
  std::copy(samples + first, samples + count, samples_.begin());
  totalWritten_ += count;
}

std::uint64_t AudioStreamRing::read(std::uint64_t& cursor, float* destination, std::uint64_t max) {
  if (!destination || max == 0) return 0;
  std::lock_guard<std::mutex> lock(mutex_);
  // With capacity 4 and 10 samples written, oldest is 6; before the ring fills it is 0.
  const std::uint64_t oldest = totalWritten_ - std::min(totalWritten_, capacity_);
  if (cursor < oldest || cursor > totalWritten_) cursor = oldest;
  const std::uint64_t n = std::min(max, totalWritten_ - cursor);
  const std::uint64_t slot = cursor % capacity_;
  const std::uint64_t first = std::min(n, capacity_ - slot);
  const float* base = samples_.data();
  std::copy(base + slot, base + slot + first, destination);
  std::copy(base, base + (n - first), destination + first);
  cursor += n;
  return n;
}

void AudioStreamRing::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  totalWritten_ = 0;
}

std::uint64_t AudioStreamRing::totalWritten() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return totalWritten_;
}

void floatToPcm16le(const float* in, std::uint64_t count, std::uint8_t* out) {
  if (!in || !out) return;
  for (std::uint64_t i = 0; i < count; ++i) {
    float v = in[i];
    if (std::isnan(v)) {
      v = 0.0f;
    } else if (v > -1.0f) {
      v = std::min(v, 1.0f);
    } else {
      v = -1.0f;
    }
    // Scaling by 32767 maps 1 to 32767 and -1 to -32767.
    const auto s = static_cast<std::int16_t>(std::lround(static_cast<double>(v) * 32767.0));
    const auto u = static_cast<std::uint16_t>(s);
    out[2 * i] = static_cast<std::uint8_t>(u & 0xFF);
    out[2 * i + 1] = static_cast<std::uint8_t>(u >> 8);
  }
}

}  // namespace selvane::net
