#pragma once
// wrk (Debian package wrk) as an outside HTTP client: keep-alive GET requests from a process of
// its own, its figures read from what it prints.
#include <string>
#include <vector>

namespace selvane::bench {

// Where wrk is installed; empty when it is not.
std::string findWrk();

struct WrkPlan {
  std::string url;  // http://127.0.0.1:PORT/path
  std::vector<std::string> headers;  // "Name: value"
  int threads = 2;
  int connections = 8;
  int seconds = 2;
  std::vector<int> cpus;  // wrk runs only here; empty: anywhere
};

struct WrkResult {
  bool ok = false;
  std::string error;
  double requests = 0.0;  // every answer in the run
  double seconds = 0.0;
  double perSecond = 0.0;
  double p50Ms = 0.0, p99Ms = 0.0;
  double non2xx = 0.0;  // answers other than 2xx and 3xx
  double socketErrors = 0.0;  // connect, read, write and time-out errors together
};

WrkResult runWrk(const std::string& wrk, const WrkPlan& plan);

// wrk's printed report read into a result (ok when it holds the request count and the rate).
WrkResult parseWrkReport(const std::string& text);

}  // namespace selvane::bench
