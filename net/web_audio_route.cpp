// GET /api/audio: an endless chunked stream of 16-bit little-endian mono PCM at 48 kHz. Each
// listener reads the shared ring with a cursor of its own whenever its previous chunk has gone
// out, so a stalled listener only loses its own audio and holds nothing but its own buffer.
#include <chrono>
#include <memory>

#include "net/web_server_impl.h"

namespace selvane::net {
namespace {

constexpr std::uint64_t kChunkSamples = 4800;  // 100 ms

// Holds one of the listener places for as long as the stream lives.
struct ListenerPlace {
  explicit ListenerPlace(WebServer::Impl& owner) : impl(owner) {}
  ~ListenerPlace() { impl.audioListeners.fetch_sub(1); }
  ListenerPlace(const ListenerPlace&) = delete;
  ListenerPlace& operator=(const ListenerPlace&) = delete;
  WebServer::Impl& impl;
};

// A stream opened with a session lives only as long as the session: a sign-out, the expiry or
// a newer sign-in pushing it out ends the stream at the next look.
constexpr std::chrono::milliseconds kSessionLookInterval{250};

struct StreamSession {
  std::string token;  // empty: opened where no sign-in is needed
  std::chrono::steady_clock::time_point nextLook;
};

bool sessionStillValid(WebServer::Impl& impl, StreamSession& session) {
  if (session.token.empty()) return true;
  const auto now = std::chrono::steady_clock::now();
  if (now < session.nextLook) return true;
  session.nextLook = now + kSessionLookInterval;
  return impl.sessions.validate(session.token, impl.clock());
}

ChunkStep audioChunk(WebServer::Impl& impl, std::uint64_t& cursor, StreamSession& session, std::string& chunk) {
  if (!impl.running || !sessionStillValid(impl, session)) return ChunkStep::end;
  float samples[kChunkSamples];
  const std::uint64_t n = impl.audioRing.read(cursor, samples, kChunkSamples);
  if (n == 0) return ChunkStep::wait;
  chunk.resize(static_cast<std::size_t>(2 * n));
  floatToPcm16le(samples, n, reinterpret_cast<std::uint8_t*>(chunk.data()));
  return ChunkStep::data;
}

}  // namespace

void handleAudio(WebServer::Impl& impl, const WebRequest& req, WebResponse& res) {
  if (!impl.isAuthorized(req)) {
    replyJsonError(res, "sign in first", 401);
    return;
  }
  if (impl.audioListeners.fetch_add(1) >= kMaxAudioListeners) {
    impl.audioListeners.fetch_sub(1);
    replyJsonError(res, "too many listeners", 503);
    return;
  }
  auto place = std::make_shared<ListenerPlace>(impl);
  // A listener hears only what is written after it connected.
  auto cursor = std::make_shared<std::uint64_t>(impl.audioRing.totalWritten());
  auto session = std::make_shared<StreamSession>();
  if (impl.authRequired.load(std::memory_order_acquire)) {
    session->token = cookieValue(req.header("Cookie"), kSessionCookieName);
    session->nextLook = std::chrono::steady_clock::now() + kSessionLookInterval;
  }
  WebServer::Impl* self = &impl;
  res.setContent(std::string(), "audio/L16;rate=48000;channels=1");
  res.chunkSource = [self, cursor, session, place](std::string& chunk) {
    return audioChunk(*self, *cursor, *session, chunk);
  };
}

}  // namespace selvane::net
