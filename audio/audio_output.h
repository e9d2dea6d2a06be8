#pragma once
// Plays 48 kHz audio through PortAudio. The DSP thread pushes into a lock-free float ring; the
// PortAudio callback pulls from it, applies the volume and answers a shortage with silence.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace selvane::audio {

struct AudioDeviceInfo {
  int index = -1;        // PortAudio device index
  std::string name;      // as PortAudio reports it ("" when it has none)
  bool isDefault = false;
};

class AudioOutput {
 public:
  static constexpr size_t kRingSize = 32768;

  AudioOutput();
  ~AudioOutput();
  AudioOutput(const AudioOutput&) = delete;
  AudioOutput& operator=(const AudioOutput&) = delete;

  // How long close() waits for a stream that is no longer active (its sound server may have
  // died) before it leaves that stream behind rather than hang.
  static constexpr int kDeadStreamCloseWaitMs = 300;

  // deviceIndex < 0 means the default output device. channels is 1 or 2. A valid request
  // closes any open stream first, also when the new one then fails.
  bool open(int deviceIndex, double sampleRateHz, int channels);
  // Never blocks for long: a stream that is no longer active is aborted and closed on a
  // helper thread, and abandoned when that does not finish within kDeadStreamCloseWaitMs.
  void close();
  bool isActive() const;

  void setVolume(float v);  // clamped to [0, 1]; NaN gives 0
  float volume() const { return volume_.load(std::memory_order_relaxed); }

  // Producer side (one thread). Whatever does not fit is dropped.
  size_t writeMono(const float* samples, size_t n);
  size_t writeStereo(const float* interleaved, size_t frames);

  std::vector<AudioDeviceInfo> listDevices() const;

  bool paInitialized() const { return paInitialized_; }
  bool streamRunning() const { return streamRunning_; }
  int channels() const { return channels_.load(std::memory_order_acquire); }
  bool openedOnce() const { return openedOnce_; }
  // Streams whose close did not finish in time (their helper threads may still be waiting).
  int abandonedStreams() const { return abandonedStreams_; }
  int deviceIndex() const { return deviceIndex_; }
  const std::string& deviceName() const { return deviceName_; }
  uint64_t underruns() const { return underruns_.load(std::memory_order_relaxed); }
  size_t queued() const {
    return static_cast<size_t>(writeCount_.load(std::memory_order_acquire) -
                               readCount_.load(std::memory_order_acquire));
  }

  // The stream callback's body: fills `frames` frames of `out` from the ring. Public so that
  // the ring, the volume and the underrun count can be exercised without a sound device.
  void render(float* out, unsigned long frames);

 private:
  size_t push(const float* samples, size_t n);
  size_t pull(float* out, size_t n);
  void drain();

  float* ring_ = nullptr;  // kRingSize floats, 32-byte aligned
  alignas(64) std::atomic<uint64_t> writeCount_{0};
  alignas(64) std::atomic<uint64_t> readCount_{0};
  alignas(64) std::atomic<float> volume_{1.0f};
  std::atomic<uint64_t> underruns_{0};
  void* stream_ = nullptr;
  bool paInitialized_ = false;
  bool streamRunning_ = false;
  // Set before the stream is opened, so the callback never sees a count that does not match
  // the stream's buffers.
  std::atomic<int> channels_{1};
  bool openedOnce_ = false;
  int abandonedStreams_ = 0;
  int deviceIndex_ = -1;
  std::string deviceName_;
};

// Position in `list` to preselect: `wanted` when it is a valid position, else the last entry
// marked default, else 0; -1 for an empty list.
int chooseOutputDevice(int wanted, const std::vector<AudioDeviceInfo>& list);

// PortAudio index of the device last used as (index, name): the entry matching both, else the
// first entry with that exact name (the device moved), else -1. -1 for a negative index.
int findAudioDeviceIndex(int index, const std::string& name, const std::vector<AudioDeviceInfo>& list);

}  // namespace selvane::audio
