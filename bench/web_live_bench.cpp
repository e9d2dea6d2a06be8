// The web server of the running program as an outside client sees it: wrk, a process of its
// own, polls /api/status and /api/spectrum with 8 and 64 keep-alive clients signed in with a
// session cookie, against the real selvane binary with its window on Xvfb (the receiver
// running, the window publishing every frame), and against nginx serving the same bytes and
// headers. The two servers take turns within one run (ours, nginx, ours, ...); requests per
// second, their ratio and the 99th-percentile latency of each side come out side by side.
//
// Cores, with eight or more: wrk on two, the window's threads on two others, the program's web
// threads and nginx's workers (one per web thread) on four more. With four to seven: one for
// wrk, one for the window, the rest for the servers. With fewer nothing is pinned.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "bench/cpu_affinity.h"
#include "bench/http_load_generator.h"
#include "bench/live_program.h"
#include "bench/nginx_reference.h"
#include "bench/web_bench_cases.h"
#include "bench/wrk_client.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

using namespace selvane;

constexpr int kRounds = 3;
constexpr int kSecondsPerRun = 2;

// password "correct horse" (10000 rounds: signing in once is all the benchmark needs)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

struct CpuPlan {
  bool pinned = false;
  std::vector<int> load, window, servers;
  int loadThreads = 1;
};

CpuPlan planCpus() {
  const std::vector<int> cpus = bench::allowedCpus();
  const auto part = [&](std::size_t from, std::size_t to) {
    return std::vector<int>(cpus.begin() + static_cast<std::ptrdiff_t>(from), cpus.begin() + static_cast<std::ptrdiff_t>(to));
  };
  CpuPlan plan;
  if (cpus.size() >= 8) {
    plan = {true, part(0, 2), part(2, 4), part(4, 8), 2};
  } else if (cpus.size() >= 4) {
    plan = {true, part(0, 1), part(1, 2), part(2, cpus.size()), 1};
  } else {
    plan.loadThreads = std::max<int>(1, static_cast<int>(cpus.size()) / 2);
  }
  return plan;
}

struct Side {
  double requests = 0.0, seconds = 0.0, non2xx = 0.0, socketErrors = 0.0;
  std::vector<double> p99Ms, p50Ms;

  void add(const bench::WrkResult& r) {
    requests += r.requests;
    seconds += r.seconds;
    non2xx += r.non2xx;
    socketErrors += r.socketErrors;
    p99Ms.push_back(r.p99Ms);
    p50Ms.push_back(r.p50Ms);
  }
  double perSecond() const { return seconds > 0.0 ? requests / seconds : 0.0; }
};

double median(std::vector<double> values) { return bench::quantile(values, 0.5); }
double worst(std::vector<double> values) { return bench::quantile(values, 1.0); }

std::string getRequest(const std::string& path, int port, const std::string& cookie) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) + "\r\nCookie: " + cookie +
         "\r\nConnection: close\r\n\r\n";
}

void BM_WebLiveVsNginx(benchmark::State& state) {
  const std::string path = bench::kWebBenchRoutes[state.range(0)];
  const int clients = static_cast<int>(state.range(1));
  const std::string wrk = bench::findWrk();
  const std::string nginx = bench::findNginx();
  const std::string missing = bench::liveProgramMissing();
  if (wrk.empty() || nginx.empty() || !missing.empty()) {
    const std::string why = wrk.empty()     ? "wrk is not installed (Debian package wrk)"
                            : nginx.empty() ? "nginx is not installed (Debian package nginx)"
                                            : missing;
    state.SkipWithError((why + ": skipped").c_str());
    return;
  }
  const CpuPlan cpus = planCpus();

  // The program reads its web settings from the user's config.json at start.
  testkit::ScopedTempDir home;
  std::filesystem::create_directories(home.path() + "/orbalt");
  const int port = testkit::freeLoopbackPort();
  const nlohmann::json settings = {{"schemaVersion", 1},         {"webEnabled", true},
                                   {"webBindAddress", "127.0.0.1"}, {"webPort", port},
                                   {"webUsername", "admin"},     {"webPasswordRecord", kRecord}};
  testkit::writeFile(home.path() + "/orbalt/config.json", settings.dump(4));
  // A used receiver's status: fifty bookmarks.
  nlohmann::json bookmarks = nlohmann::json::array();
  for (int i = 0; i < 50; ++i)
    bookmarks.push_back({{"name", "Bookmark " + std::to_string(i)},
                         {"freqHz", 88e6 + i * 100e3},
                         {"mode", "WFM"},
                         {"bandwidthHz", 150000.0}});
  testkit::writeFile(home.path() + "/orbalt/bookmarks.json",
                     nlohmann::json{{"schemaVersion", 1}, {"bookmarks", bookmarks}}.dump(4));

  bench::LiveProgram program;
  std::string error;
  if (!program.start(home.path(), cpus.window, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const auto fail = [&](const std::string& why) {
    state.SkipWithError((why + "\n" + program.output()).c_str());
  };
  bench::HttpReply reply;
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
  while (!bench::fetchOnce(static_cast<std::uint16_t>(port), getRequest("/api/session", port, ""), reply, error)) {
    if (std::chrono::steady_clock::now() > deadline) return fail("the program's web server did not answer: " + error);
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  // The web threads exist now; they move to the servers' cores, the rest stay on the window's.
  const std::vector<pid_t> ioThreads = program.threadsNamed("web-io");
  if (cpus.pinned) {
    for (const char* name : {"web-io", "web-work"})
      for (pid_t tid : program.threadsNamed(name)) bench::pinThread(tid, cpus.servers);
  }

  std::string cookie;
  if (!bench::signInOnce(static_cast<std::uint16_t>(port), "admin", "correct horse", cookie, error)) return fail(error);

  // nginx serves what ours answers, with the same headers, once the window has published the
  // running receiver's status and a spectrum row (before them the answers are the short ones).
  for (const auto& [route, ready] : {std::pair<std::string, std::string>{"/api/status", "\"running\":true"},
                                            {"/api/spectrum", "\"fresh\":true"}, {path, ""}}) {
    for (;;) {
      if (!bench::fetchOnce(static_cast<std::uint16_t>(port), getRequest(route, port, cookie), reply, error) ||
          reply.status != 200)
        return fail(route + " failed: " + error + " " + std::to_string(reply.status));
      if (reply.body.find(ready) != std::string::npos) break;
      if (std::chrono::steady_clock::now() > deadline) return fail("the window published no " + route);
      std::this_thread::sleep_for(std::chrono::milliseconds(100));
    }
  }
  const bench::ServedFile file = bench::servedFileLike(path, reply);
  testkit::ScopedTempDir nginxFolder;
  bench::NginxReference reference;
  const int nginxPort = testkit::freeLoopbackPort();
  const int workers = std::max<int>(1, static_cast<int>(ioThreads.size()));
  std::vector<int> nginxCpus = cpus.servers;
  if (nginxCpus.size() > static_cast<std::size_t>(workers)) nginxCpus.resize(static_cast<std::size_t>(workers));
  if (!reference.start(nginx, nginxFolder.path(), nginxPort, workers, nginxCpus, {file}, error) ||
      !bench::servesSameBytes(nginxPort, getRequest(path, nginxPort, cookie), file, error))
    return fail(error);

  bench::WrkPlan plan;
  plan.headers = {"Cookie: " + cookie};
  plan.threads = std::min(cpus.loadThreads, clients);
  plan.connections = clients;
  plan.seconds = kSecondsPerRun;
  plan.cpus = cpus.load;
  Side ours, theirs;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      for (Side* side : {&ours, &theirs}) {
        plan.url = "http://127.0.0.1:" + std::to_string(side == &ours ? port : nginxPort) + path;
        const bench::WrkResult r = bench::runWrk(wrk, plan);
        if (!r.ok) {
          reference.stop();
          return fail((side == &ours ? "our server: " : "nginx: ") + r.error);
        }
        side->add(r);
      }
    }
    state.SetIterationTime(ours.seconds);
  }
  reference.stop();
  program.stop();

  state.SetItemsProcessed(static_cast<std::int64_t>(ours.requests));
  state.counters["req_per_s"] = ours.perSecond();
  state.counters["nginx_req_per_s"] = theirs.perSecond();
  state.counters["ratio_vs_nginx"] = theirs.perSecond() > 0.0 ? ours.perSecond() / theirs.perSecond() : 0.0;
  // The median of the runs' 99th percentiles, and the worst run's.
  state.counters["p99_ms"] = median(ours.p99Ms);
  state.counters["p99_worst_ms"] = worst(ours.p99Ms);
  state.counters["nginx_p99_ms"] = median(theirs.p99Ms);
  state.counters["nginx_p99_worst_ms"] = worst(theirs.p99Ms);
  state.counters["p50_ms"] = median(ours.p50Ms);
  state.counters["nginx_p50_ms"] = median(theirs.p50Ms);
  state.counters["non_2xx"] = ours.non2xx;
  state.counters["nginx_non_2xx"] = theirs.non2xx;
  state.counters["socket_errors"] = ours.socketErrors;
  state.counters["nginx_socket_errors"] = theirs.socketErrors;
  state.counters["web_threads"] = static_cast<double>(ioThreads.size());
  state.counters["pinned"] = cpus.pinned ? 1.0 : 0.0;
  state.counters["body_bytes"] = static_cast<double>(file.body.size());
  state.SetLabel(path + (cpus.pinned ? ", wrk on cpus " + bench::cpuList(cpus.load) + ", window on " +
                                           bench::cpuList(cpus.window) + ", servers on " + bench::cpuList(cpus.servers)
                                     : ", nothing pinned"));
}
BENCHMARK(BM_WebLiveVsNginx)->Apply(bench::webRouteCases);

}  // namespace
