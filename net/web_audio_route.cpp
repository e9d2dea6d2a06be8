// GET /api/audio: an endless chunked stream of 16-bit little-endian mono PCM at 48 kHz. Each
// listener reads the shared ring with a cursor of its own on the worker thread serving it, so a
// stalled listener only loses its own audio.
#include <chrono>
#include <memory>
#include <thread>

#include "net/web_server_impl.h"

namespace selvane::net {
namespace {

constexpr std::uint64_t kChunkSamples = 4800;  // 100 ms
constexpr auto kIdleWait = std::chrono::milliseconds(20);

bool audioChunkProvider(WebServer::Impl& impl, std::uint64_t& cursor, httplib::DataSink& sink) {
  if (!impl.running) return false;
  float samples[kChunkSamples];
  const std::uint64_t n = impl.audioRing.read(cursor, samples, kChunkSamples);
  if (n == 0) {
    std::this_thread::sleep_until(std::chrono::steady_clock::now() + kIdleWait);
    return true;
  }
  std::uint8_t bytes[2 * kChunkSamples];
  floatToPcm16le(samples, n, bytes);
  return sink.write(reinterpret_cast<const char*>(bytes), static_cast<std::size_t>(2 * n));
}

}  // namespace

void handleAudio(WebServer::Impl& impl, const httplib::Request& req, httplib::Response& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, "sign in first", 401);
    return;
  }
  if (impl.audioListeners.fetch_add(1) >= kMaxAudioListeners) {
    impl.audioListeners.fetch_sub(1);
    replyJsonError(res, "too many listeners", 503);
    return;
  }
  // A listener hears only what is written after it connected.
  auto cursor = std::make_shared<std::uint64_t>(impl.audioRing.totalWritten());
  WebServer::Impl* self = &impl;
  res.set_chunked_content_provider(
      "audio/L16;rate=48000;channels=1",
      [self, cursor](std::size_t /*offset*/, httplib::DataSink& sink) {
        return audioChunkProvider(*self, *cursor, sink);
      },
      [self](bool /*success*/) { self->audioListeners.fetch_sub(1); });
}

}  // namespace selvane::net
