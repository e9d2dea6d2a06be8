#pragma once
// Runs part of a test in a child process with a network of its own: a fresh network namespace
// whose only interface is its loopback (brought up), and a private mount namespace in which
// /etc/hosts is replaced by the names the test gives. There a test may serve a real host name
// on a fixed port (443) of 127.0.0.1 without touching the machine's network, its name
// resolution or other tests running beside it. Needs root, or unprivileged user namespaces.
//
//   const PrivateNetworkRun run = runInPrivateNetwork({{"dl.example.test", "127.0.0.1"}}, [] {
//     ...;           // serve, fetch, check
//     return report; // text handed back to the parent
//   });
#include <functional>
#include <string>
#include <utility>
#include <vector>

namespace selvane::testkit {

struct PrivateNetworkRun {
  bool available = false;      // the namespaces could be set up (else reason says why)
  std::string reason;
  bool finished = false;       // the body returned (false: it threw, crashed or timed out)
  std::string report;          // what the body returned, or what went wrong
};

// Runs body in a forked child inside the private network and waits at most timeoutMs for it
// (then kills the child by its process id). The body's return value comes back as report.
PrivateNetworkRun runInPrivateNetwork(const std::vector<std::pair<std::string, std::string>>& hosts,
                                      const std::function<std::string()>& body, int timeoutMs = 120000);

}  // namespace selvane::testkit
