/*
 * Generates keep-alive HTTP/1.1 load against a loopback port and records per-answer latency, and
 * also provides blocking one-shot fetch and sign-in helpers for setup. runHttpLoad splits the
 * clients over LoadThreads. Each thread owns its own epoll set and connections and steps through a
 * barrier kept in Shared: warm up, report ready, wait for go, measure until the deadline plus a
 * drain, report finished, then keep its sockets open until released. Shared also holds the first
 * error and a cross-thread count of issued requests. parseResponse frames answers for both the
 * event loops and fetchOnce.
 */
#include "bench/http_load_generator.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <pthread.h>
#include <sched.h>
#include <sys/epoll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string_view>
#include <thread>

#include "platform/cpu_time.h"

namespace selvane::bench {
namespace {

using Clock = std::chrono::steady_clock;

bool equalsIgnoreCase(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (std::size_t i = 0; i < a.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(a[i]) != lower(b[i])) return false;
  }
  return true;
}

// Skips the status line by starting after the first CRLF, then matches each line's text before the
// colon; looking up "content-length" in "HTTP/1.1 200 OK\r\nContent-Length: 5" yields "5". The
// result is a view into headers, empty when nothing matches.
std::string_view headerIn(std::string_view headers, std::string_view name) {
  std::size_t pos = headers.find("\r\n");
  while (pos != std::string_view::npos && pos + 2 < headers.size()) {
    const std::size_t start = pos + 2;
    std::size_t end = headers.find("\r\n", start);
    if (end == std::string_view::npos) end = headers.size();
    const std::string_view line = headers.substr(start, end - start);
    const std::size_t colon = line.find(':');
    if (colon != std::string_view::npos && equalsIgnoreCase(line.substr(0, colon), name)) {
      std::string_view value = line.substr(colon + 1);
      while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
      while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
      return value;
    }
    pos = end;
  }
  return {};
}

enum class Parse { incomplete, complete, bad };

struct Parsed {
  std::size_t size = 0;  // bytes of the whole response
  int status = 0;
  bool close = false;
};

// One response at the front of `in`, framed by Content-Length or chunked; the decoded body goes
// to `body` when asked for.
Parse parseResponse(std::string_view in, Parsed& out, std::string* body) {
  // When no blank line ends the headers, more than 65536 buffered bytes counts as bad rather than
  // waiting forever.
  const std::size_t headerEnd = in.find("\r\n\r\n");
  if (headerEnd == std::string_view::npos) return in.size() > 65536 ? Parse::bad : Parse::incomplete;
  // Twelve bytes cover "HTTP/1.x NNN", whose status digits sit at offsets 9 to 11; "HTTP/1.1 204
  // No Content" gives 204.
  if (in.size() < 12 || in.substr(0, 7) != "HTTP/1.") return Parse::bad;
  out.status = std::atoi(std::string(in.substr(9, 3)).c_str());
  const std::string_view headers = in.substr(0, headerEnd);
  const std::string_view connection = headerIn(headers, "Connection");
  // HTTP/1.0 (digit '0' at offset 7) closes unless it says keep-alive; any version closes on an
  // explicit close.
  out.close = equalsIgnoreCase(connection, "close") || (in[7] == '0' && !equalsIgnoreCase(connection, "keep-alive"));
  std::size_t pos = headerEnd + 4;
  if (body) body->clear();
  if (equalsIgnoreCase(headerIn(headers, "Transfer-Encoding"), "chunked")) {
    for (;;) {
      const std::size_t lineEnd = in.find("\r\n", pos);
      if (lineEnd == std::string_view::npos) return Parse::incomplete;
      char* stop = nullptr;
      const std::string sizeText(in.substr(pos, lineEnd - pos));
      // Parsing stops at the first non-hex character, so "1a;ext" gives 26; a size line with no
      // hex digit is bad.
      const unsigned long size = std::strtoul(sizeText.c_str(), &stop, 16);
      if (stop == sizeText.c_str()) return Parse::bad;
      pos = lineEnd + 2;
      if (size == 0) {
        // A last chunk with no trailers ends after its CRLF: "5\r\nhello\r\n0\r\n\r\n" after the
        // headers spans 15 bytes. Otherwise the trailers must end in a blank line.
        if (in.size() >= pos + 2 && in.substr(pos, 2) == "\r\n") {
          out.size = pos + 2;
          return Parse::complete;
        }
        const std::size_t trailersEnd = in.find("\r\n\r\n", pos);
        if (trailersEnd == std::string_view::npos) return Parse::incomplete;
        out.size = trailersEnd + 4;
        return Parse::complete;
      }
      if (in.size() < pos + size + 2) return Parse::incomplete;
      if (body) body->append(in.substr(pos, size));
      pos += size + 2;
    }
  }
  const std::string_view length = headerIn(headers, "Content-Length");
  if (length.empty()) {
    // Only answers without a body may go without a length on a kept-alive connection.
    if (out.status == 204 || out.status == 304 || (out.status >= 100 && out.status < 200)) {
      out.size = pos;
      return Parse::complete;
    }
    return Parse::bad;
  }
  const std::size_t bodySize = std::strtoull(std::string(length).c_str(), nullptr, 10);
  if (in.size() < pos + bodySize) return Parse::incomplete;
  if (body) body->assign(in.substr(pos, bodySize));
  out.size = pos + bodySize;
  return Parse::complete;
}

void pinThisThread(const std::vector<int>& cpus) {
  if (cpus.empty()) return;
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  pthread_setaffinity_np(pthread_self(), sizeof set, &set);
}

sockaddr_in loopback(std::uint16_t port) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(port);
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  return addr;
}

// Rendezvous between the caller and the load threads, guarded by mutex and signalled through wake:
// ready and finished count threads, go or abort opens or cancels the window, release lets sockets
// close.
struct Shared {
  explicit Shared(const HttpLoadPlan& p) : plan(p) {}
  const HttpLoadPlan& plan;
  std::mutex mutex;
  std::condition_variable wake;
  int ready = 0;
  int finished = 0;
  bool go = false;
  bool abort = false;
  bool release = false;
  std::string error;  // the first failure
  Clock::time_point start, deadline;
  // Shared by every thread, so maxRequests bounds the total; failed is read by the event loops
  // without the lock.
  std::atomic<std::uint64_t> issued{0};
  std::atomic<bool> failed{false};  // error is set

  void fail(const std::string& why) {
    std::lock_guard<std::mutex> lock(mutex);
    if (error.empty()) error = why;
    failed = true;
  }
};

struct ThreadOutcome {
  std::vector<double> latenciesMs;
  std::uint64_t requests = 0, failures = 0, reconnects = 0, timeouts = 0;
  Clock::time_point lastAnswer{};
  double cpuSeconds = 0.0;
};

// Drives its share of connections on one epoll set, one request in flight per connection. Epoll
// data packs the generation in the upper 32 bits and the index into conns_ in the lower 32.
class LoadThread {
 public:
  LoadThread(Shared& shared, int connections, ThreadOutcome& outcome)
      : shared_(shared), plan_(shared.plan), conns_(static_cast<std::size_t>(connections)), out_(outcome) {}

  void run() {
    pthread_setname_np(pthread_self(), kLoadThreadName);
    pinThisThread(plan_.cpus);
    epoll_ = epoll_create1(EPOLL_CLOEXEC);
    // A thread whose setup or warm-up failed still reports ready below; otherwise the caller would
    // wait for it forever.
    bool good = epoll_ >= 0 && warmUp();
    if (epoll_ < 0) shared_.fail("epoll_create1 failed");
    {
      std::unique_lock<std::mutex> lock(shared_.mutex);
      ++shared_.ready;
      shared_.wake.notify_all();
      shared_.wake.wait(lock, [&] { return shared_.go || shared_.abort; });
      good = good && !shared_.abort;
    }
    if (good) measure();
    {
      std::unique_lock<std::mutex> lock(shared_.mutex);
      ++shared_.finished;
      shared_.wake.notify_all();
      shared_.wake.wait(lock, [&] { return shared_.release; });
    }
    for (Conn& c : conns_) closeFd(c);
    if (epoll_ >= 0) ::close(epoll_);
  }

 private:
  enum class Phase { warmup, measure, drain };

  // generation grows on each open so that events of a replaced socket can be recognized; mask is
  // the interest last given to epoll; issued is when the current request became due; lostInRow
  // counts drops since the last answer.
  struct Conn {
    int fd = -1;
    std::uint32_t generation = 0;
    std::uint32_t mask = 0;
    bool connecting = false;
    bool inFlight = false;
    std::size_t sent = 0;
    std::string in;
    Clock::time_point issued{};
    int lostInRow = 0;
  };

  bool failed() const { return shared_.failed; }

  // Keeps every connection busy until warmup ends, answered reissuing, then awaits outstanding
  // answers; with 300 ms and 500 ms, issuing stops at 300 ms and waiting at 800 ms.
  bool warmUp() {
    for (Conn& c : conns_) issue(c);
    const auto stop = Clock::now() + plan_.warmup;
    const auto settled = stop + plan_.warmupSettle;
    for (;;) {
      if (failed()) return false;
      const auto now = Clock::now();
      warmupIssuing_ = now < stop;
      const bool waiting = std::any_of(conns_.begin(), conns_.end(), [](const Conn& c) { return c.inFlight; });
      if (!warmupIssuing_ && !waiting) return true;
      if (now >= settled) {
        for (Conn& c : conns_) {
          if (!c.inFlight) continue;
          // Closing stops a late answer from reaching the window; issue reopens the connection
          // when measuring starts.
          closeFd(c);
          c.inFlight = false;
        }
        return true;
      }
      pump(5);
    }
  }

  // Pumps until the deadline has passed and every connection is idle, or drainLimit after the
  // deadline, or on failure; CPU time is this thread's own.
  void measure() {
    const double cpu0 = platform::threadCpuSeconds();
    phase_ = Phase::measure;
    for (Conn& c : conns_) tryIssue(c);
    const auto drainEnd = shared_.deadline + plan_.drainLimit;
    for (;;) {
      const auto now = Clock::now();
      if (phase_ == Phase::measure && now >= shared_.deadline) phase_ = Phase::drain;
      if (phase_ == Phase::drain &&
          std::none_of(conns_.begin(), conns_.end(), [](const Conn& c) { return c.inFlight; }))
        break;
      if (now >= drainEnd || failed()) break;
      pump(2);
    }
    const auto now = Clock::now();
    for (Conn& c : conns_) {
      if (!c.inFlight) continue;
      // Still waiting: what it has waited so far is a lower bound of its latency.
      ++out_.timeouts;
      out_.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - c.issued).count());
      out_.lastAnswer = now;
      closeFd(c);
      c.inFlight = false;
    }
    out_.cpuSeconds = platform::threadCpuSeconds() - cpu0;
  }

  void pump(int timeoutMs) {
    epoll_event events[128];
    const int n = epoll_wait(epoll_, events, 128, timeoutMs);
    for (int i = 0; i < n; ++i) {
      Conn& c = conns_[events[i].data.u64 & 0xFFFFFFFFu];
      // An event of a socket that has since been replaced says nothing about the new one.
      if (c.fd < 0 || (events[i].data.u64 >> 32) != c.generation) continue;
      onEvent(c, events[i].events);
    }
  }

  // Interest is level-triggered, so EPOLLOUT stays on only while a request is partly sent;
  // otherwise a writable socket would wake every pass.
  void setMask(Conn& c, std::uint32_t mask) {
    if (c.mask == mask) return;
    epoll_event ev{};
    ev.events = mask;
    ev.data.u64 = (static_cast<std::uint64_t>(c.generation) << 32) | static_cast<std::uint64_t>(&c - conns_.data());
    epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &ev);
    c.mask = mask;
  }

  // The socket leaves the epoll set before closing; clearing the buffer keeps old bytes from being
  // parsed on the next socket.
  void closeFd(Conn& c) {
    if (c.fd < 0) return;
    epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
    ::close(c.fd);
    c.fd = -1;
    c.connecting = false;
    c.mask = 0;
    c.in.clear();
  }

  // Reconnects count only outside warm-up. The new generation is registered before connect, so
  // pump drops events of the old socket.
  void open(Conn& c) {
    closeFd(c);
    if (phase_ != Phase::warmup) ++out_.reconnects;
    c.fd = ::socket(AF_INET, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (c.fd < 0) {
      shared_.fail("socket failed");
      c.inFlight = false;
      return;
    }
    const int one = 1;
    setsockopt(c.fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    ++c.generation;
    epoll_event ev{};
    ev.events = EPOLLIN | EPOLLOUT;
    ev.data.u64 = (static_cast<std::uint64_t>(c.generation) << 32) | static_cast<std::uint64_t>(&c - conns_.data());
    epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &ev);
    c.mask = ev.events;
    const sockaddr_in addr = loopback(plan_.port);
    // A loopback connect may finish at once; EINPROGRESS waits for writability; other errors go to
    // lost.
    if (::connect(c.fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0) {
      c.connecting = false;
      send(c);
    } else if (errno == EINPROGRESS) {
      c.connecting = true;
    } else {
      lost(c);
    }
  }

  // The connection broke: a request in flight goes out again on a new one.
  void lost(Conn& c) {
    closeFd(c);
    if (!c.inFlight) return;
    // The 51st consecutive loss fails the run. issued is kept, so reconnecting counts in that
    // request's latency.
    if (++c.lostInRow > 50) {
      shared_.fail("the server kept dropping connections");
      c.inFlight = false;
      return;
    }
    c.sent = 0;
    open(c);
  }

  // The counter grows even past the cap: with maxRequests 2,000,000, the call that reads 2,000,000
  // issues nothing and leaves its connection idle.
  void tryIssue(Conn& c) {
    if (phase_ != Phase::measure) return;
    if (shared_.issued.fetch_add(1) >= plan_.maxRequests) return;
    issue(c);
  }

  void issue(Conn& c) {
    c.inFlight = true;
    c.issued = Clock::now();
    c.sent = 0;
    c.in.clear();
    if (c.fd < 0) {
      open(c);
    } else {
      send(c);
    }
  }

  // MSG_NOSIGNAL turns a write to a closed peer into an error instead of SIGPIPE; a full send
  // buffer keeps EPOLLOUT to resume, a zero or failed write is a loss.
  void send(Conn& c) {
    const std::string& request = plan_.request;
    while (c.sent < request.size()) {
      const ssize_t n = ::send(c.fd, request.data() + c.sent, request.size() - c.sent, MSG_NOSIGNAL);
      if (n > 0) {
        c.sent += static_cast<std::size_t>(n);
      } else if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
        setMask(c, EPOLLIN | EPOLLOUT);
        return;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        lost(c);
        return;
      }
    }
    setMask(c, EPOLLIN);
  }

  void onEvent(Conn& c, std::uint32_t events) {
    if (c.connecting) {
      int err = 0;
      socklen_t len = sizeof err;
      getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &err, &len);
      if (err != 0) {
        lost(c);
        return;
      }
      if (!(events & (EPOLLOUT | EPOLLERR | EPOLLHUP))) return;
      c.connecting = false;
      if (c.inFlight) send(c);
      if (c.fd >= 0 && !c.inFlight) setMask(c, EPOLLIN);
      return;
    }
    if ((events & EPOLLOUT) && c.inFlight && c.sent < plan_.request.size()) {
      send(c);
      if (c.fd < 0) return;
    }
    if (!(events & (EPOLLIN | EPOLLHUP | EPOLLERR))) return;
    bool eof = false;
    char buffer[65536];
    for (;;) {
      const ssize_t n = ::recv(c.fd, buffer, sizeof buffer, 0);
      if (n > 0) {
        c.in.append(buffer, static_cast<std::size_t>(n));
        if (static_cast<std::size_t>(n) < sizeof buffer) break;
      } else if (n < 0 && errno == EINTR) {
        continue;
      } else {
        eof = n == 0 || (errno != EAGAIN && errno != EWOULDBLOCK);
        break;
      }
    }
    // Answering may close this socket and open another (the same descriptor number, even).
    const std::uint32_t generation = c.generation;
    const auto same = [&] { return c.fd >= 0 && c.generation == generation; };
    // Several answers may be buffered; one that cannot be framed, or arrives with no request in
    // flight, fails the run.
    while (same() && !c.in.empty()) {
      Parsed parsed;
      const Parse result = parseResponse(c.in, parsed, nullptr);
      if (result == Parse::incomplete) break;
      if (result == Parse::bad || !c.inFlight) {
        shared_.fail(c.inFlight ? "a response could not be read: " + c.in.substr(0, 200)
                                : "the server sent bytes nobody asked for");
        closeFd(c);
        c.inFlight = false;
        return;
      }
      c.in.erase(0, parsed.size);
      answered(c, parsed);
    }
    // EOF is handled after buffered answers, so a final answer sent before the close still counts;
    // a socket replaced meanwhile is left alone.
    if (eof && same()) lost(c);
  }

  // Resets the loss streak and closes when the server asked, leaving issue to reopen. In warm-up,
  // any status but 200 fails the run; in the window, every answer adds its latency, counted as a
  // request on 200 and a failure otherwise.
  void answered(Conn& c, const Parsed& parsed) {
    const auto now = Clock::now();
    c.inFlight = false;
    c.lostInRow = 0;
    if (parsed.close) closeFd(c);
    if (phase_ == Phase::warmup) {
      if (parsed.status != 200) {
        shared_.fail("a warm-up request was answered " + std::to_string(parsed.status));
        return;
      }
      if (warmupIssuing_) issue(c);
      return;
    }
    out_.latenciesMs.push_back(std::chrono::duration<double, std::milli>(now - c.issued).count());
    out_.lastAnswer = now;
    if (parsed.status == 200) {
      ++out_.requests;
    } else {
      ++out_.failures;
    }
    if (now < shared_.deadline) tryIssue(c);
  }

  Shared& shared_;
  const HttpLoadPlan& plan_;
  std::vector<Conn> conns_;
  ThreadOutcome& out_;
  int epoll_ = -1;
  Phase phase_ = Phase::warmup;
  bool warmupIssuing_ = true;
};

}  // namespace

HttpLoadResult runHttpLoad(const HttpLoadPlan& plan) {
  HttpLoadResult result;
  const int threads = std::max(1, std::min(plan.threads, plan.clients));
  Shared shared(plan);
  std::vector<ThreadOutcome> outcomes(static_cast<std::size_t>(threads));
  std::vector<std::unique_ptr<LoadThread>> loads;
  std::vector<std::thread> running;
  for (int t = 0; t < threads; ++t) {
    // 10 clients on 4 threads give 3, 3, 2 and 2.
    const int connections = plan.clients / threads + (t < plan.clients % threads ? 1 : 0);
    // outcomes is sized up front and each LoadThread sits behind a unique_ptr, so references
    // handed to threads stay valid.
    loads.push_back(std::make_unique<LoadThread>(shared, connections, outcomes[static_cast<std::size_t>(t)]));
    running.emplace_back([load = loads.back().get()] { load->run(); });
  }

  double callerCpu = 0.0;
  {
    std::unique_lock<std::mutex> lock(shared.mutex);
    shared.wake.wait(lock, [&] { return shared.ready == threads; });
    if (!shared.error.empty()) {
      shared.abort = true;
    } else {
      // The hook runs unlocked and the window opens after it; callerCpu starts negative and adds
      // the reading after all finish, excluding both hooks.
      lock.unlock();
      if (plan.atStart) plan.atStart();
      callerCpu = -platform::threadCpuSeconds();
      lock.lock();
      shared.start = Clock::now();
      shared.deadline = shared.start + plan.duration;
      shared.go = true;
    }
    shared.wake.notify_all();
    shared.wake.wait(lock, [&] { return shared.finished == threads; });
  }
  if (!shared.abort) {
    callerCpu += platform::threadCpuSeconds();
    if (plan.atEnd) plan.atEnd();
  }
  {
    std::lock_guard<std::mutex> lock(shared.mutex);
    shared.release = true;
  }
  shared.wake.notify_all();
  for (std::thread& t : running) t.join();

  result.error = shared.error;
  result.ok = result.error.empty();
  if (shared.abort) return result;
  Clock::time_point last = shared.start;
  result.generatorCpuSeconds = callerCpu;
  for (ThreadOutcome& o : outcomes) {
    result.requests += o.requests;
    result.failures += o.failures;
    result.reconnects += o.reconnects;
    result.timeouts += o.timeouts;
    result.generatorCpuSeconds += o.cpuSeconds;
    last = std::max(last, o.lastAnswer);
    result.latenciesMs.insert(result.latenciesMs.end(), o.latenciesMs.begin(), o.latenciesMs.end());
  }
  result.seconds = std::chrono::duration<double>(last - shared.start).count();
  return result;
}

// Blocks with five-second socket timeouts; reading stops on a complete answer, EOF, error or
// timeout, and a short send fails.
bool fetchOnce(std::uint16_t port, const std::string& request, HttpReply& reply, std::string& error) {
  error.clear();
  const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) {
    error = "socket failed";
    return false;
  }
  timeval timeout{5, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
  setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &timeout, sizeof timeout);
  const sockaddr_in addr = loopback(port);
  bool ok = ::connect(fd, reinterpret_cast<const sockaddr*>(&addr), sizeof addr) == 0 &&
            ::send(fd, request.data(), request.size(), MSG_NOSIGNAL) == static_cast<ssize_t>(request.size());
  std::string in;
  Parsed parsed;
  Parse state = Parse::incomplete;
  while (ok && state == Parse::incomplete) {
    char buffer[65536];
    const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
    if (n <= 0) break;
    in.append(buffer, static_cast<std::size_t>(n));
    state = parseResponse(in, parsed, &reply.body);
  }
  ::close(fd);
  if (state != Parse::complete) {
    error = "no complete answer from 127.0.0.1:" + std::to_string(port);
    return false;
  }
  reply.status = parsed.status;
  reply.headers = in.substr(0, in.find("\r\n\r\n"));
  return true;
}

bool signInOnce(std::uint16_t port, const std::string& username, const std::string& password,
                std::string& cookie, std::string& error) {
  const std::string login = R"({"username":")" + username + R"(","password":")" + password + R"("})";
  HttpReply reply;
  if (!fetchOnce(port,
                 "POST /api/login HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
                     "\r\nContent-Type: application/json\r\nContent-Length: " + std::to_string(login.size()) +
                     "\r\nConnection: close\r\n\r\n" + login,
                 reply, error) ||
      reply.status != 200) {
    error = "sign-in failed: " + error + " " + std::to_string(reply.status);
    return false;
  }
  const std::string setCookie = headerValue(reply.headers, "Set-Cookie");
  // Keeps only the part before the first ';': "sid=abc; Path=/" gives "sid=abc".
  cookie = setCookie.substr(0, setCookie.find(';'));
  return true;
}

std::string headerValue(const std::string& headers, const std::string& name) {
  return std::string(headerIn(headers, name));
}

// k is p times the count, rounded down and capped at the last index; ten values with p 0.5 give k
// 5, the sixth smallest.
double quantile(std::vector<double>& values, double p) {
  if (values.empty()) return 0.0;
  const std::size_t k = std::min(values.size() - 1, static_cast<std::size_t>(p * static_cast<double>(values.size())));
  std::nth_element(values.begin(), values.begin() + static_cast<std::ptrdiff_t>(k), values.end());
  return values[k];
}

}  // namespace selvane::bench
