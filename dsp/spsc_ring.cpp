/*
 * Moves complex samples from one producer thread to one consumer thread without locks. Each side
 * writes only its own counter and reads the other's with acquire, and the data copies happen
 * between those loads and a release store. Because of this, a slot is never reused before it has
 * been read, and never read before it has been filled. Indices come from masking the free-running
 * counters.
 */
#include "dsp/spsc_ring.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <stdexcept>

namespace selvane::dsp {

SpscRing::SpscRing(size_t capacity) : capacity_(capacity), mask_(capacity - 1) {
  if (capacity == 0 || (capacity & (capacity - 1)) != 0)
    throw std::invalid_argument("SpscRing capacity must be a power of two");
  buffer_ = std::make_unique<std::complex<float>[]>(capacity);  // value-initialised: zeros
}

size_t SpscRing::write(const std::complex<float>* in, size_t n) {
  const uint64_t w = writeCount_.load(std::memory_order_relaxed);
  // The acquire load of the reader's count makes sure the consumer has finished copying out of the
  // slots before they are overwritten.
  const uint64_t r = readCount_.load(std::memory_order_acquire);
  const size_t room = capacity_ - static_cast<size_t>(w - r);
  const size_t count = std::min(n, room);
  if (count == 0) return 0;
  const size_t pos = static_cast<size_t>(w) & mask_;
  // Copies in at most two pieces across the wrap; e.g. capacity 8, w = 14 and count 5 fill slots 6
  // and 7, then slots 0 to 2.
  const size_t first = std::min(count, capacity_ - pos);
  std::memcpy(buffer_.get() + pos, in, first * sizeof(*in));
  if (count > first) std::memcpy(buffer_.get(), in + first, (count - first) * sizeof(*in));
  // The release store publishes the copied samples together with the new count.
  writeCount_.store(w + count, std::memory_order_release);
  return count;
}

size_t SpscRing::read(std::complex<float>* out, size_t n) {
  const uint64_t r = readCount_.load(std::memory_order_relaxed);
  const uint64_t w = writeCount_.load(std::memory_order_acquire);
  const size_t count = std::min(n, static_cast<size_t>(w - r));
  if (count == 0) return 0;
  const size_t pos = static_cast<size_t>(r) & mask_;
  const size_t first = std::min(count, capacity_ - pos);
  std::memcpy(out, buffer_.get() + pos, first * sizeof(*out));
  if (count > first) std::memcpy(out + first, buffer_.get(), (count - first) * sizeof(*out));
  readCount_.store(r + count, std::memory_order_release);
  return count;
}

void SpscRing::drain() {
  std::complex<float> piece[256];
  while (read(piece, 256) > 0) {
  }
}

size_t SpscRing::capacityFor(double sampleRateHz, uint64_t fftSize) {
  // E.g. 2.4 MHz with fftSize 2048 gives a bound of max(16384, 96000) = 96000, so the capacity is
  // 131072. A NaN bound also fails the test below and gives 1.
  const double bound = std::max(8.0 * static_cast<double>(fftSize), 0.04 * sampleRateHz);
  if (!(bound > 1.0)) return 1;
  size_t capacity = 2;
  while (static_cast<double>(capacity) < bound) capacity <<= 1;
  return capacity;
}

}  // namespace selvane::dsp
