// Beast over Asio: one listener, one object per connection (kept alive by its pending
// operations), and one io_context per named I/O thread. A connection lives on one context for
// its whole life, so its work is serialised without a strand, and no context is shared between
// threads (no scheduler lock, no hand-offs between cores for each completion).
#include "net/web_engine.h"

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>
#include <mutex>
#include <optional>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "net/web_worker_pool.h"

namespace selvane::net {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;
using ErrorCode = boost::system::error_code;

constexpr std::size_t kReadPiece = 4096;
// Raw bytes waiting to be parsed: a whole header plus a whole body and some slack for the next
// pipelined request. Above it a read fails instead of growing.
constexpr std::size_t kReadBufferSlack = 16384;
// Joining Transfer-Encoding lines may add a CR to a head within the limit.
constexpr std::size_t kHeadSlack = 64;

bool isKnownMethod(std::string_view m) {
  for (std::string_view known : {"GET", "HEAD", "POST", "PUT", "DELETE", "CONNECT", "OPTIONS", "TRACE",
                                 "PATCH", "PRI"})
    if (m == known) return true;
  return false;
}

// A parse error (as opposed to the peer going away or a time-out).
bool isMalformed(const ErrorCode& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message;
}

// The Date header's text, formatted once a second per I/O thread.
const std::string& currentHttpDate() {
  thread_local std::time_t formatted = -1;
  thread_local std::string text;
  const std::time_t now = std::time(nullptr);
  if (now != formatted) {
    text = httpDate(static_cast<std::int64_t>(now));
    formatted = now;
  }
  return text;
}

std::int64_t steadyNanoseconds() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

}  // namespace

struct WebEngine::State {
  class Connection;

  State(Handler h, Refusal r, WebEngineLimits l, Authorizer a)
      : handler(std::move(h)), refusal(std::move(r)), authorize(std::move(a)), limits(l) {}

  // A place for the connection: none above the per-address cap; at the total cap another
  // connection gives its place up, and only when none can is the newcomer refused.
  bool admit(const std::shared_ptr<Connection>& connection);
  void release(Connection& connection);
  // With countsMutex held: claims a connection to make room, false when none may go. Trusted
  // connections go only when no other can; within the group, one of the address that holds
  // the most of them, the longest in its present phase. `victim` is then the connection to
  // close, or null when it is being destroyed already.
  bool makeRoomLocked(std::shared_ptr<Connection>& victim);
  void dropLocked(Connection& connection);
  void accept();

  const Handler handler;
  const Refusal refusal;
  const Authorizer authorize;
  const WebEngineLimits limits;

  // Declared before the io_context: connections destroyed with it still count themselves out.
  // The connections holding places, by client address.
  mutable std::mutex countsMutex;
  std::unordered_map<std::string, std::unordered_set<Connection*>> perAddress;
  std::size_t open = 0;
  std::atomic<bool> stopping{false};

  // One context per I/O thread; the listener lives on the first. Connections are dealt out in
  // turn.
  std::vector<std::unique_ptr<asio::io_context>> contexts;
  std::vector<asio::executor_work_guard<asio::io_context::executor_type>> work;
  std::size_t nextContext = 0;  // used by the listener's thread only
  std::optional<tcp::acceptor> acceptor;
  std::optional<asio::steady_timer> acceptRetry;
  std::vector<std::thread> threads;
  std::optional<WebWorkerPool> pool;
};

class WebEngine::State::Connection : public std::enable_shared_from_this<Connection> {
 public:
  // Where a connection stands, with its trust, in one atomic word: its own thread moves it on
  // (idle → head → body → busy → writing → idle) by one exchange each, and the listener claims
  // it (→ evicted) by one exchange against the word it judged, so a connection that moved on
  // meanwhile is looked at again rather than cut. busy (a handler or its slow work running)
  // is never claimed.
  enum Phase { idle, head, body, busy, writing, evicted };
  static constexpr int kPhaseMask = 7;
  static constexpr int kTrusted = 8;
  static Phase phaseOf(int word) { return static_cast<Phase>(word & kPhaseMask); }
  // Whether a connection in this word may make room for a newcomer, and in which group
  // (trusted ones only when no other can).
  static bool mayMakeRoom(int word) {
    const Phase phase = phaseOf(word);
    if (word & kTrusted) return phase == idle;
    return phase != busy && phase != evicted;
  }

  Connection(State& state, tcp::socket socket, std::string address)
      : state_(state),
        stream_(std::move(socket)),
        address_(std::move(address)),
        buffer_(state.limits.headerBytes + state.limits.bodyBytes + kReadBufferSlack),
        timer_(stream_.get_executor()) {}
  ~Connection() { state_.release(*this); }

  void start() {
    asio::dispatch(stream_.get_executor(), [self = shared_from_this()] { self->beginRequest(true); });
  }

  const std::string& address() const { return address_; }
  int word() const { return word_.load(); }
  // Since when it has been in its present phase; from its accept while it has said nothing.
  std::int64_t since() const { return since_.load(std::memory_order_relaxed); }
  bool claimForEviction(int seen) {
    return mayMakeRoom(seen) && word_.compare_exchange_strong(seen, evicted);
  }
  // After a successful claim, from the listener's thread.
  void closeEvicted() {
    asio::post(stream_.get_executor(), [self = shared_from_this()] { self->close(); });
  }

  bool counted = false;  // holds a place; guarded by the engine's countsMutex

 private:
  const WebEngineLimits& limits() const { return state_.limits; }

  Phase phase() const { return phaseOf(word_.load()); }
  bool trusted() const { return (word_.load() & kTrusted) != 0; }

  // False when the listener took the connection meanwhile.
  bool moveTo(Phase to, bool trusted) {
    since_.store(steadyNanoseconds(), std::memory_order_relaxed);
    int seen = word_.load();
    do {
      if (phaseOf(seen) == evicted) return false;
    } while (!word_.compare_exchange_weak(seen, to | (trusted ? kTrusted : 0)));
    return true;
  }
  bool moveTo(Phase to) { return moveTo(to, trusted()); }

  void beginRequest(bool first) {
    parser_.emplace();
    // The head's size is held by our own count; the parser only sees heads within it.
    parser_->header_limit(static_cast<std::uint32_t>(limits().headerBytes + kHeadSlack));
    parser_->body_limit(static_cast<std::uint64_t>(limits().bodyBytes));
    request_ = WebRequest{};
    keepAlive_ = true;
    version_ = 11;
    headScan_ = RequestHeadScan{};
    if (buffer_.size() > 0) {  // a pipelined request is already here
      if (!moveTo(head)) return close();
      stream_.expires_after(limits().requestTimeout);
      return scanHead();
    }
    // A fresh connection starts out idle; a kept-alive one is idle again.
    if (!first && !moveTo(idle)) return close();
    // One deadline for the whole request, from its first byte (or from the accept): reads
    // that trickle in do not move it.
    stream_.expires_after(first ? limits().requestTimeout : limits().keepAliveIdle);
    keptAlive_ = !first;
    readHeadPiece();
  }

  void readHeadPiece() {
    stream_.async_read_some(buffer_.prepare(kReadPiece), [self = shared_from_this()](ErrorCode ec, std::size_t n) {
      if (ec) return self->close();
      self->buffer_.commit(n);
      if (self->phase() != head) {  // the request's first byte (or the connection was taken)
        if (!self->moveTo(head)) return self->close();
        if (self->keptAlive_) self->stream_.expires_after(self->limits().requestTimeout);
      }
      self->scanHead();
    });
  }

  // Every byte of the head counts, from the first of the request line to the empty line,
  // however the client split it: the parser is given the head only once it is whole and
  // within the limit.
  void scanHead() {
    const auto data = buffer_.data();
    const std::string_view received(static_cast<const char*>(data.data()), data.size());
    scanRequestHead(headScan_, received, limits().headerBytes);
    if (headScan_.outcome == RequestHeadScan::incomplete) return readHeadPiece();
    if (headScan_.outcome == RequestHeadScan::tooLarge) return refuse(headScan_.inRequestLine ? 414 : 431);
    if (headScan_.outcome == RequestHeadScan::malformed) return refuse(400);
    parseHead(received.substr(0, headScan_.bytes));
  }

  void parseHead(std::string_view head) {
    // Transfer-Encoding lines are one list; the parser would take a second line for a
    // conflict, so it is given them joined.
    std::string joined;
    const std::string_view parsed = joinTransferEncodingLines(head, joined) ? std::string_view(joined) : head;
    ErrorCode ec;
    const std::size_t used = parser_->put(asio::buffer(parsed.data(), parsed.size()), ec);
    if (!ec && (used != parsed.size() || !parser_->is_header_done())) ec = http::error::bad_line_ending;
    buffer_.consume(headScan_.bytes);
    onHeader(ec);
  }

  void onHeader(ErrorCode ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) return refuse(431);
    if (ec == http::error::body_limit) return refuse(413);  // an announced length above the limit
    if (ec) return isMalformed(ec) ? refuse(400) : close();
    const auto& message = parser_->get();
    request_.method = std::string(message.method_string());
    request_.target = std::string(message.target());
    if (!isKnownMethod(request_.method) || (message.version() != 10 && message.version() != 11) ||
        !splitTarget(request_))
      return refuse(400);
    version_ = message.version();
    if (const int status = framingRefusal()) return refuse(status);
    std::string connectionOptions;
    for (const auto& field : message) {
      request_.headers.emplace_back(std::string(field.name_string()), std::string(field.value()));
      if (field.name() != http::field::connection) continue;
      if (!connectionOptions.empty()) connectionOptions += ',';
      connectionOptions.append(field.value().data(), field.value().size());
    }
    request_.remoteAddr = address_;
    keepAlive_ = keepsConnectionOpen(version_, connectionOptions);
    // Trusted from here when the head carries a session, so that a signed-in request whose
    // body is still coming is not taken for a stranger's.
    if (state_.authorize) request_.authorized = state_.authorize(request_);
    if (!moveTo(body, request_.authorized.value_or(false))) return close();
    if (request_.header("Expect") == "100-continue") {
      out_ = "HTTP/1.1 100 Continue\r\n\r\n";
      asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](ErrorCode e, std::size_t) {
        if (e) return self->close();
        self->readBody();
      });
      return;
    }
    readBody();
  }

  // A body whose length this server and another parser on the way (a proxy, a TLS
  // terminator) could read apart is refused, and the connection closed with what follows it.
  int framingRefusal() const {
    const auto& message = parser_->get();
    std::string codings;
    bool coded = false;
    for (const auto& field : message) {
      if (field.name() != http::field::transfer_encoding) continue;
      if (coded) codings += ',';
      codings.append(field.value().data(), field.value().size());
      coded = true;
    }
    if (!coded) return 0;
    // HTTP/1.0 has no transfer codings, and a length beside one is ambiguous.
    if (message.version() == 10 || message.find(http::field::content_length) != message.end()) return 400;
    switch (classifyTransferEncoding(codings)) {
      case TransferCoding::chunked: return parser_->chunked() ? 0 : 400;
      case TransferCoding::unsupported: return 501;
      case TransferCoding::unframed: break;
    }
    return 400;
  }

  void readBody() {
    // A request with neither a length nor chunked framing has no body and is answered now.
    if (parser_->is_done()) return answer();
    http::async_read(stream_, buffer_, *parser_,
                     [self = shared_from_this()](ErrorCode ec, std::size_t) { self->onBody(ec); });
  }

  void onBody(ErrorCode ec) {
    if (ec == http::error::body_limit || ec == http::error::buffer_overflow) return refuse(413);
    if (ec) return isMalformed(ec) ? refuse(400) : close();
    // The session may have ended while the body came.
    if (state_.authorize) request_.authorized = state_.authorize(request_);
    answer();
  }

  void answer() {
    if (!moveTo(busy, request_.authorized.value_or(false))) return close();
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    WebResponse response;
    try {
      state_.handler(request_, response);
    } catch (...) {
      return close();
    }
    if (!response.slowWork) return send(std::move(response), false);

    auto work = std::move(response.slowWork);
    response.slowWork = nullptr;
    auto pending = std::make_shared<WebResponse>(std::move(response));
    auto self = shared_from_this();
    auto executor = stream_.get_executor();
    const bool queued = state_.pool->submit([self, pending, work, executor] {
      work(*pending);
      asio::post(executor, [self, pending] { self->send(std::move(*pending), false); });
    });
    if (!queued) {
      WebResponse busy;
      busy.status = 503;
      state_.refusal(request_, busy);
      send(std::move(busy), false);
    }
  }

  void refuse(int status) {
    WebResponse response;
    response.status = status;
    state_.refusal(request_, response);
    send(std::move(response), true);
  }

  // Writes the response; a refusal then drops what the client still sends and closes.
  void send(WebResponse response, bool refusal) {
    // A refused request is not an authorized one, whatever the connection's last was.
    if (state_.stopping || !moveTo(writing, !refusal && trusted())) return close();
    const bool head = request_.method == "HEAD";
    const bool streaming = static_cast<bool>(response.chunkSource);
    // HTTP/1.0 knows no chunked coding: its stream is the bare bytes, ended by closing.
    rawStream_ = streaming && version_ == 10;
    const bool closeAfter = refusal || !keepAlive_ || response.header("Connection") == "close" || rawStream_;
    if (streaming) {
      if (!response.hasHeader("Content-Type")) response.setHeader("Content-Type", "text/plain");
      if (!rawStream_) response.setHeader("Transfer-Encoding", "chunked");
    } else {
      if (!response.body.empty() && !response.hasHeader("Content-Type"))
        response.setHeader("Content-Type", "text/plain");
      if (!response.hasHeader("Content-Length"))
        response.setHeader("Content-Length", std::to_string(response.body.size()));
    }
    if (!response.hasHeader("Date")) response.setHeader("Date", currentHttpDate());
    if (closeAfter) {
      if (!response.hasHeader("Connection")) response.setHeader("Connection", "close");
    } else {
      const auto idle = std::chrono::duration_cast<std::chrono::seconds>(limits().keepAliveIdle);
      response.setHeader("Keep-Alive", "timeout=" + std::to_string(idle.count()));
    }
    out_ = serializeResponseHead(response);
    const bool streamBody = streaming && !head;
    if (streamBody)
      source_ = std::move(response.chunkSource);
    else if (!head)
      out_ += response.body;
    stream_.expires_after(limits().writeTimeout);
    asio::async_write(stream_, asio::buffer(out_),
                      [self = shared_from_this(), closeAfter, refusal, streamBody](ErrorCode ec, std::size_t) {
                        if (ec) return self->close();
                        if (streamBody) return self->pullChunk();
                        if (refusal) return self->linger();
                        if (closeAfter) return self->close();
                        self->beginRequest(false);
                      });
  }

  // One piece of an endless body; the source never blocks, an empty ring answers wait.
  void pullChunk() {
    if (state_.stopping) return close();
    std::string chunk;
    ChunkStep step = source_(chunk);
    if (step == ChunkStep::data && chunk.empty()) step = ChunkStep::wait;
    if (step == ChunkStep::end) return close();
    if (step == ChunkStep::wait) {
      timer_.expires_after(limits().streamPoll);
      timer_.async_wait([self = shared_from_this()](ErrorCode ec) {
        if (ec) return self->close();
        self->pullChunk();
      });
      return;
    }
    if (rawStream_) {
      out_.swap(chunk);
    } else {
      char size[24];
      std::snprintf(size, sizeof size, "%zx\r\n", chunk.size());
      out_ = size;
      out_ += chunk;
      out_ += "\r\n";
    }
    // Each chunk has its own write deadline: a listener that stops reading is dropped after
    // it, holding nothing but this buffer meanwhile.
    stream_.expires_after(limits().writeTimeout);
    asio::async_write(stream_, asio::buffer(out_), [self = shared_from_this()](ErrorCode ec, std::size_t) {
      if (ec) return self->close();
      self->pullChunk();
    });
  }

  void linger() {
    ErrorCode ignored;
    stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    buffer_.consume(buffer_.size());
    buffer_.shrink_to_fit();
    scratch_ = std::make_unique<char[]>(kReadPiece);
    stream_.expires_after(limits().lingerAfterRefusal);
    discard();
  }

  void discard() {
    stream_.async_read_some(asio::buffer(scratch_.get(), kReadPiece),
                            [self = shared_from_this()](ErrorCode ec, std::size_t) {
                              if (ec) return self->close();
                              self->discard();
                            });
  }

  void close() {
    ErrorCode ignored;
    // A connection closed to make room is reset: it has nothing more to be told, and a crowd
    // that puts back every connection closed would otherwise leave a TIME_WAIT entry for each.
    if (phase() == evicted)
      stream_.socket().set_option(asio::socket_base::linger(true, 0), ignored);
    else
      stream_.socket().shutdown(tcp::socket::shutdown_both, ignored);
    stream_.close();
    timer_.cancel();
    source_ = nullptr;  // releases what the stream held (a listener's place) now
  }

  State& state_;
  beast::tcp_stream stream_;
  const std::string address_;
  beast::flat_buffer buffer_;
  asio::steady_timer timer_;
  std::optional<http::request_parser<http::string_body>> parser_;
  WebRequest request_;
  bool keepAlive_ = true;
  unsigned version_ = 11;
  bool rawStream_ = false;
  bool keptAlive_ = false;
  RequestHeadScan headScan_;
  std::atomic<int> word_{idle};
  std::atomic<std::int64_t> since_{steadyNanoseconds()};
  std::string out_;
  std::function<ChunkStep(std::string&)> source_;
  std::unique_ptr<char[]> scratch_;
};

bool WebEngine::State::admit(const std::shared_ptr<Connection>& connection) {
  std::shared_ptr<Connection> victim;
  {
    std::lock_guard<std::mutex> lock(countsMutex);
    const auto held = perAddress.find(connection->address());
    if (held != perAddress.end() && held->second.size() >= limits.maxPerAddress) return false;
    if (open >= limits.maxConnections && !makeRoomLocked(victim)) return false;
    perAddress[connection->address()].insert(connection.get());
    ++open;
    connection->counted = true;
  }
  if (victim) victim->closeEvicted();
  return true;
}

bool WebEngine::State::makeRoomLocked(std::shared_ptr<Connection>& victim) {
  struct Candidate {
    Connection* connection = nullptr;
    int word = 0;
    std::int64_t since = 0;
    // Longer in its phase; a connection's time starts at its accept, so the newest goes last.
    bool before(const Candidate& other) const { return !other.connection || since < other.since; }
  };
  // Per group (others, then the trusted): the address holding the most candidates, and its
  // first candidate; between addresses holding as many, the first candidate of all of them.
  struct Pick {
    Candidate first;
    std::size_t count = 0;
    void offer(const Candidate& best, std::size_t held) {
      if (held == 0) return;
      if (held > count || (held == count && best.before(first))) {
        first = best;
        count = held;
      }
    }
  };
  // A claim fails only when the candidate moved on meanwhile; look again then.
  for (int attempt = 0; attempt < 8; ++attempt) {
    Pick groups[2];
    for (const auto& [address, members] : perAddress) {
      Candidate best[2];
      std::size_t held[2] = {0, 0};
      for (Connection* c : members) {
        const int word = c->word();
        if (!Connection::mayMakeRoom(word)) continue;
        const Candidate candidate{c, word, c->since()};
        const int group = (word & Connection::kTrusted) ? 1 : 0;
        ++held[group];
        if (candidate.before(best[group])) best[group] = candidate;
      }
      for (int group = 0; group < 2; ++group) groups[group].offer(best[group], held[group]);
    }
    const Candidate& chosen = groups[0].count ? groups[0].first : groups[1].first;
    if (!chosen.connection) return false;
    if (!chosen.connection->claimForEviction(chosen.word)) continue;
    // Null only while it is being destroyed (its destructor waits for this lock): it closes anyway.
    victim = chosen.connection->weak_from_this().lock();
    dropLocked(*chosen.connection);
    return true;
  }
  return false;
}

void WebEngine::State::dropLocked(Connection& connection) {
  if (!connection.counted) return;
  connection.counted = false;
  --open;
  const auto it = perAddress.find(connection.address());
  if (it == perAddress.end()) return;
  it->second.erase(&connection);
  if (it->second.empty()) perAddress.erase(it);
}

void WebEngine::State::release(Connection& connection) {
  std::lock_guard<std::mutex> lock(countsMutex);
  dropLocked(connection);
}

void WebEngine::State::accept() {
  asio::io_context& target = *contexts[nextContext];
  nextContext = (nextContext + 1) % contexts.size();
  acceptor->async_accept(target, [this](ErrorCode ec, tcp::socket socket) {
    if (stopping || ec == asio::error::operation_aborted) return;
    if (ec) {  // out of descriptors, say: try again shortly instead of spinning
      acceptRetry->expires_after(std::chrono::milliseconds(50));
      acceptRetry->async_wait([this](ErrorCode e) {
        if (!e && !stopping) accept();
      });
      return;
    }
    ErrorCode failed;
    const tcp::endpoint peer = socket.remote_endpoint(failed);
    if (!failed) {
      socket.set_option(tcp::no_delay(true), failed);
      auto connection = std::make_shared<Connection>(*this, std::move(socket), peer.address().to_string());
      // Refused, it is destroyed here and its socket closed before anything is read from it.
      if (admit(connection)) connection->start();
    }
    accept();
  });
}

WebEngine::WebEngine(Handler handler, Refusal refusal, WebEngineLimits limits, Authorizer authorize)
    : state_(std::make_unique<State>(std::move(handler), std::move(refusal), limits, std::move(authorize))) {
  const std::size_t count = std::max<std::size_t>(1, limits.ioThreads);
  for (std::size_t i = 0; i < count; ++i) state_->contexts.push_back(std::make_unique<asio::io_context>(1));
}

WebEngine::~WebEngine() { stop(); }

bool WebEngine::bind(const std::string& host, std::uint16_t port, std::string& error) {
  State& s = *state_;
  ErrorCode ec;
  const asio::ip::address address = asio::ip::make_address(host, ec);
  if (ec) {
    error = ec.message();
    return false;
  }
  const tcp::endpoint endpoint(address, port);
  s.acceptor.emplace(*s.contexts.front());
  s.acceptor->open(endpoint.protocol(), ec);
  if (!ec) s.acceptor->set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) s.acceptor->bind(endpoint, ec);
  if (!ec) s.acceptor->listen(asio::socket_base::max_listen_connections, ec);
  if (ec) {
    error = ec.message();
    s.acceptor.reset();
    return false;
  }
  return true;
}

bool WebEngine::run(std::string& error) {
  State& s = *state_;
  if (!s.acceptor) {
    error = "not bound";
    return false;
  }
  try {
    s.pool.emplace(s.limits.workerThreads, s.limits.workerQueue, "web-work");
    for (auto& context : s.contexts) s.work.push_back(asio::make_work_guard(*context));
    s.acceptRetry.emplace(*s.contexts.front());
    s.accept();
    for (auto& context : s.contexts)
      s.threads.emplace_back([io = context.get()] {
        nameCurrentThread("web-io");
        for (;;) {
          try {
            io->run();
            return;
          } catch (...) {
            // A failing handler costs its own connection only; the thread serves on.
          }
        }
      });
  } catch (const std::exception& e) {
    error = e.what();
    stop();
    return false;
  }
  return true;
}

void WebEngine::stop() {
  State& s = *state_;
  s.stopping = true;
  if (s.contexts.empty()) return;
  s.work.clear();
  for (auto& context : s.contexts) context->stop();
  for (std::thread& t : s.threads)
    if (t.joinable()) t.join();
  s.threads.clear();
  // Derivations under way finish; their replies are posted into the stopped context.
  if (s.pool) s.pool->stop();
  s.acceptRetry.reset();
  if (s.acceptor) {
    ErrorCode ignored;
    s.acceptor->close(ignored);
    s.acceptor.reset();
  }
  // Destroys every connection still waiting in the context: sockets close, streams release
  // their listener places.
  s.contexts.clear();
  s.pool.reset();
}

std::size_t WebEngine::openConnections() const {
  std::lock_guard<std::mutex> lock(state_->countsMutex);
  return state_->open;
}

}  // namespace selvane::net
