#include "audio/audio_output.h"

#include <alsa/asoundlib.h>
#include <dlfcn.h>
#include <portaudio.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <new>
#include <thread>

namespace selvane::audio {
namespace {

constexpr size_t kMask = AudioOutput::kRingSize - 1;

// ALSA prints every probe failure of PortAudio's device scan to stderr; the program reports
// audio problems itself.
void quietAlsa(const char*, int, const char*, int, const char*, ...) {}

// JACK's client library, which PortAudio loads for its JACK host API, prints every failed
// server connection too. It is reached through the already loaded library, if any.
void quietJack(const char*) {}

void silenceSoundLibrariesOnce() {
  static std::once_flag once;
  std::call_once(once, [] {
    snd_lib_error_set_handler(&quietAlsa);
    using SetFunction = void (*)(void (*)(const char*));
    for (const char* name : {"jack_set_error_function", "jack_set_info_function"})
      if (void* sym = dlsym(RTLD_DEFAULT, name)) reinterpret_cast<SetFunction>(sym)(&quietJack);
  });
}

int streamCallback(const void*, void* output, unsigned long frames, const PaStreamCallbackTimeInfo*,
                   PaStreamCallbackFlags, void* user) {
  static_cast<AudioOutput*>(user)->render(static_cast<float*>(output), frames);
  return paContinue;
}

// Aborts and closes a stream that is no longer active on a thread of its own. Once a sound
// server has gone, PortAudio's host code may wait a long time for a process callback that never
// comes; the caller waits at most waitMs and then leaves the stream behind. A stream left
// behind while still aborting is never closed later: by then the caller may be using PortAudio
// again, and the library is not to be entered from two threads at once. False when the stream
// was left behind.
bool closeInactiveStream(PaStream* stream, int waitMs) {
  struct Progress {
    std::mutex mutex;
    std::condition_variable cv;
    bool finished = false;
    bool abandoned = false;
  };
  auto progress = std::make_shared<Progress>();
  try {
    std::thread([stream, progress] {
      Pa_AbortStream(stream);
      {
        std::lock_guard<std::mutex> lock(progress->mutex);
        if (progress->abandoned) return;
      }
      Pa_CloseStream(stream);
      std::lock_guard<std::mutex> lock(progress->mutex);
      progress->finished = true;
      progress->cv.notify_all();
    }).detach();
  } catch (...) {
    return false;  // no thread: leaving the stream is still better than hanging
  }
  std::unique_lock<std::mutex> lock(progress->mutex);
  if (progress->cv.wait_for(lock, std::chrono::milliseconds(waitMs), [&] { return progress->finished; }))
    return true;
  progress->abandoned = true;
  return false;
}

}  // namespace

AudioOutput::AudioOutput() {
  ring_ = static_cast<float*>(::operator new[](kRingSize * sizeof(float), std::align_val_t{32}));
  std::fill(ring_, ring_ + kRingSize, 0.0f);
  silenceSoundLibrariesOnce();
  paInitialized_ = Pa_Initialize() == paNoError;
}

AudioOutput::~AudioOutput() {
  close();
  // A helper thread may still be inside PortAudio with an abandoned stream, which termination
  // would try to close again: the library is left as it is.
  if (paInitialized_ && abandonedStreams_ == 0) Pa_Terminate();
  ::operator delete[](ring_, std::align_val_t{32});
}

size_t AudioOutput::push(const float* samples, size_t n) {
  const uint64_t w = writeCount_.load(std::memory_order_relaxed);
  const uint64_t r = readCount_.load(std::memory_order_acquire);
  const size_t room = kRingSize - static_cast<size_t>(w - r);
  const size_t count = std::min(n, room);
  if (count == 0) return 0;
  const size_t pos = static_cast<size_t>(w) & kMask;
  const size_t first = std::min(count, kRingSize - pos);
  std::memcpy(ring_ + pos, samples, first * sizeof(float));
  if (count > first) std::memcpy(ring_, samples + first, (count - first) * sizeof(float));
  writeCount_.store(w + count, std::memory_order_release);
  return count;
}

size_t AudioOutput::pull(float* out, size_t n) {
  const uint64_t r = readCount_.load(std::memory_order_relaxed);
  const uint64_t w = writeCount_.load(std::memory_order_acquire);
  const size_t count = std::min(n, static_cast<size_t>(w - r));
  if (count == 0) return 0;
  const size_t pos = static_cast<size_t>(r) & kMask;
  const size_t first = std::min(count, kRingSize - pos);
  std::memcpy(out, ring_ + pos, first * sizeof(float));
  if (count > first) std::memcpy(out + first, ring_, (count - first) * sizeof(float));
  readCount_.store(r + count, std::memory_order_release);
  return count;
}

void AudioOutput::drain() {
  float piece[256];
  while (pull(piece, 256) > 0) {
  }
}

size_t AudioOutput::writeMono(const float* samples, size_t n) {
  if (!samples) return 0;
  return push(samples, n);
}

size_t AudioOutput::writeStereo(const float* interleaved, size_t frames) {
  if (!interleaved) return 0;
  const size_t room = kRingSize - queued();
  frames = std::min(frames, room / 2);
  push(interleaved, frames * 2);
  return frames;
}

void AudioOutput::render(float* out, unsigned long frames) {
  const size_t wanted = static_cast<size_t>(frames) * (channels_.load(std::memory_order_acquire) == 2 ? 2 : 1);
  const size_t got = pull(out, wanted);
  const float v = volume_.load(std::memory_order_relaxed);
  for (size_t i = 0; i < got; ++i) out[i] *= v;
  if (got < wanted) {
    std::fill(out + got, out + wanted, 0.0f);
    underruns_.fetch_add(1, std::memory_order_relaxed);
  }
}

void AudioOutput::setVolume(float v) {
  if (std::isnan(v)) v = 0.0f;
  volume_.store(std::min(1.0f, std::max(0.0f, v)), std::memory_order_relaxed);
}

bool AudioOutput::open(int deviceIndex, double sampleRateHz, int channels) {
  if (!paInitialized_ || !(sampleRateHz > 0.0) || (channels != 1 && channels != 2)) return false;
  close();

  PaDeviceIndex d = deviceIndex;
  if (d < 0) {
    d = Pa_GetDefaultOutputDevice();
    if (d < 0) return false;
  }
  if (d >= Pa_GetDeviceCount()) return false;
  const PaDeviceInfo* info = Pa_GetDeviceInfo(d);
  if (!info || info->maxOutputChannels < channels) return false;

  drain();  // no stream runs now: this thread is the only consumer
  const int previousChannels = channels_.load(std::memory_order_relaxed);
  channels_.store(channels, std::memory_order_release);

  PaStreamParameters params{};
  params.device = d;
  params.channelCount = channels;
  params.sampleFormat = paFloat32;
  params.suggestedLatency = info->defaultLowOutputLatency;
  params.hostApiSpecificStreamInfo = nullptr;
  PaStream* stream = nullptr;
  if (Pa_OpenStream(&stream, nullptr, &params, sampleRateHz, paFramesPerBufferUnspecified, paNoFlag,
                    &streamCallback, this) != paNoError) {
    channels_.store(previousChannels, std::memory_order_release);
    return false;
  }
  if (Pa_StartStream(stream) != paNoError) {
    Pa_CloseStream(stream);
    channels_.store(previousChannels, std::memory_order_release);
    return false;
  }
  stream_ = stream;
  streamRunning_ = true;
  openedOnce_ = true;
  deviceIndex_ = deviceIndex;
  deviceName_ = info->name ? info->name : "";
  return true;
}

void AudioOutput::close() {
  if (stream_) {
    PaStream* stream = static_cast<PaStream*>(stream_);
    if (Pa_IsStreamActive(stream) == 1) {
      Pa_StopStream(stream);
      Pa_CloseStream(stream);
    } else if (!closeInactiveStream(stream, kDeadStreamCloseWaitMs)) {
      ++abandonedStreams_;
    }
  }
  stream_ = nullptr;
  streamRunning_ = false;
}

bool AudioOutput::isActive() const {
  return stream_ && Pa_IsStreamActive(static_cast<PaStream*>(stream_)) == 1;
}

std::vector<AudioDeviceInfo> AudioOutput::listDevices() const {
  std::vector<AudioDeviceInfo> list;
  if (!paInitialized_) return list;
  const PaDeviceIndex count = Pa_GetDeviceCount();
  const PaDeviceIndex def = Pa_GetDefaultOutputDevice();
  for (PaDeviceIndex i = 0; i < count; ++i) {
    const PaDeviceInfo* info = Pa_GetDeviceInfo(i);
    if (!info || info->maxOutputChannels < 1) continue;
    list.push_back({i, info->name ? info->name : "", i == def});
  }
  return list;
}

int chooseOutputDevice(int wanted, const std::vector<AudioDeviceInfo>& list) {
  if (list.empty()) return -1;
  if (wanted >= 0 && static_cast<size_t>(wanted) < list.size()) return wanted;
  int chosen = 0;
  for (size_t i = 0; i < list.size(); ++i)
    if (list[i].isDefault) chosen = static_cast<int>(i);
  return chosen;
}

int findAudioDeviceIndex(int index, const std::string& name, const std::vector<AudioDeviceInfo>& list) {
  if (index < 0 || list.empty()) return -1;
  for (const AudioDeviceInfo& d : list)
    if (d.index == index && d.name == name) return d.index;
  for (const AudioDeviceInfo& d : list)
    if (d.name == name) return d.index;
  return -1;
}

}  // namespace selvane::audio
