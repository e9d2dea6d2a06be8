#pragma once
// Keep-alive HTTP/1.1 GET clients on raw loopback sockets, for comparing web servers: a few
// epoll threads, each driving its share of the connections with one request in flight apiece
// (a browser's poll loop). Latency runs from the moment a request is due until its whole answer
// is in, so a connection that has to be reopened, or waits in a full accept queue, counts in it.
#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace selvane::bench {

struct HttpLoadPlan {
  std::uint16_t port = 0;
  std::string request;  // sent as is, again and again
  int clients = 8;
  int threads = 1;
  std::vector<int> cpus;  // the generator threads run only here; empty: anywhere
  std::chrono::milliseconds duration{1500};  // measured window
  std::uint64_t maxRequests = 2'000'000;     // bound on requests issued in the window
  // Before the window: requests flow this long, then answers still due are awaited at most
  // warmupSettle; connections still waiting after that are closed (and reopened in the window).
  std::chrono::milliseconds warmup{300};
  std::chrono::milliseconds warmupSettle{500};
  // After the window, answers still due are awaited this long; the rest count as time-outs.
  std::chrono::milliseconds drainLimit{1000};
  // Called on the caller's thread just before the window opens and just after the last answer,
  // while every connection is open and idle: where the caller reads the servers' CPU clocks.
  std::function<void()> atStart;
  std::function<void()> atEnd;
};

struct HttpLoadResult {
  bool ok = false;
  std::string error;
  std::uint64_t requests = 0;    // 200 answers to requests issued in the window
  std::uint64_t failures = 0;    // other statuses
  std::uint64_t reconnects = 0;  // connections opened again in the window (closed by the server)
  std::uint64_t timeouts = 0;    // still unanswered at the end of the drain
  double seconds = 0.0;          // window start to the last answer (or the end of the drain)
  std::vector<double> latenciesMs;  // one per answer, plus a lower bound per time-out
  // CPU the generator threads and the calling thread used inside the window.
  double generatorCpuSeconds = 0.0;
};

// Name the generator threads carry (they show so in /proc and top -H).
inline constexpr const char* kLoadThreadName = "web-load";

HttpLoadResult runHttpLoad(const HttpLoadPlan& plan);

struct HttpReply {
  int status = 0;
  std::string headers;  // the header block, status line included
  std::string body;
};
// One request on a fresh loopback connection (set-up work, not measured).
bool fetchOnce(std::uint16_t port, const std::string& request, HttpReply& reply, std::string& error);
// Signs in on our web server (POST /api/login); `cookie` gets the session cookie as a request
// sends it ("name=value"). False with the reason otherwise.
bool signInOnce(std::uint16_t port, const std::string& username, const std::string& password,
                std::string& cookie, std::string& error);
// The value of the first header called `name` (ASCII case ignored), trimmed; empty when absent.
std::string headerValue(const std::string& headers, const std::string& name);
// The p-quantile (0..1) of the values, reordering them; 0 for none.
double quantile(std::vector<double>& values, double p);

}  // namespace selvane::bench
