#pragma once
// Lock-free single-producer single-consumer ring of complex samples. Capacity is a power of
// two; the counters run free (64 bit) so used = write - read never needs a wrap test.
#include <atomic>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>

namespace selvane::dsp {

class SpscRing {
 public:
  // Throws std::invalid_argument "SpscRing capacity must be a power of two" for 0 or a
  // capacity that is not a power of two. The buffer starts zero-filled.
  explicit SpscRing(size_t capacity);

  SpscRing(const SpscRing&) = delete;
  SpscRing& operator=(const SpscRing&) = delete;

  size_t capacity() const { return capacity_; }
  size_t used() const {
    return static_cast<size_t>(writeCount_.load(std::memory_order_acquire) -
                               readCount_.load(std::memory_order_acquire));
  }
  size_t freeSpace() const { return capacity_ - used(); }

  // Producer: copies min(n, free) samples in and returns that count.
  size_t write(const std::complex<float>* in, size_t n);
  // Consumer: copies min(n, used) samples out and returns that count.
  size_t read(std::complex<float>* out, size_t n);
  // Consumer: empties the ring, taking the samples out 256 at a time.
  void drain();

  uint64_t writeCount() const { return writeCount_.load(std::memory_order_acquire); }
  uint64_t readCount() const { return readCount_.load(std::memory_order_acquire); }

  // Smallest power of two (from 2) not below max(8 * fftSize, 0.04 * rate): room for eight
  // blocks and 40 ms of samples. 1 when that bound is at most 1.
  static size_t capacityFor(double sampleRateHz, uint64_t fftSize);

 private:
  std::unique_ptr<std::complex<float>[]> buffer_;
  size_t capacity_;
  size_t mask_;
  alignas(64) std::atomic<uint64_t> writeCount_{0};
  alignas(64) std::atomic<uint64_t> readCount_{0};
};

}  // namespace selvane::dsp
