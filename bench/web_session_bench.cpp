// Web server throughput: eight browsers on keep-alive connections asking /api/session with a
// session cookie, so every request runs the Host check, the cookie parse and a token hash.
#include <benchmark/benchmark.h>

#include <httplib.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "net/web_server.h"
#include "tests/support/child_process.h"

namespace {

using namespace selvane;

// Eight clients of 2000 requests each make 16000 requests per timed iteration.
constexpr int kClients = 8;
constexpr int kRequestsPerClient = 2000;
// password "correct horse" at 10000 rounds: the one sign-in stays cheap
const char kRecord[] =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

void BM_WebSessionKeepAlive(benchmark::State& state) {
  net::WebServer server;
  net::WebServerConfig config;
  config.enabled = true;
  config.port = testkit::freeLoopbackPort();
  // The server gets the stored password record, so the sign-in below succeeds with the matching
  // password.
  config.passwordRecord = kRecord;
  std::string error;
  if (!server.start(config, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  httplib::Client login("127.0.0.1", config.port);
  auto signedIn = login.Post("/api/login", R"({"username":"admin","password":"correct horse"})",
                             "application/json");
  if (!signedIn || signedIn->status != 200) {
    state.SkipWithError("sign-in failed");
    return;
  }
  // Every client sends the first 58 characters of the Set-Cookie header back as its Cookie, so
  // this one sign-in serves all iterations.
  const std::string cookie = signedIn->get_header_value("Set-Cookie").substr(0, 58);

  // This flag is shared by every client thread across all iterations, and it is checked once,
  // after the loop.
  std::atomic<bool> failed{false};
  for (auto _ : state) {
    std::vector<std::thread> clients;
    for (int c = 0; c < kClients; ++c) {
      // Each thread owns its client with keep-alive on, so its 2000 requests reuse one connection.
      clients.emplace_back([&] {
        httplib::Client client("127.0.0.1", config.port);
        client.set_keep_alive(true);
        const httplib::Headers headers = {{"Cookie", cookie}};
        for (int i = 0; i < kRequestsPerClient; ++i) {
          auto r = client.Get("/api/session", headers);
          // A 200 whose body lacks "authenticated":true also counts as a failure, so a request the
          // server treats as unsigned is caught.
          if (!r || r->status != 200 || r->body.find("\"authenticated\":true") == std::string::npos) {
            failed = true;
            return;
          }
        }
      });
    }
    // Joining inside the loop means each iteration, timed in real time, ends only when all eight
    // clients are done.
    for (auto& t : clients) t.join();
  }
  if (failed) state.SkipWithError("a request failed");
  state.SetItemsProcessed(state.iterations() * kClients * kRequestsPerClient);
}
BENCHMARK(BM_WebSessionKeepAlive)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
