// The web server's engine against nginx serving the same bytes: /api/status and /api/spectrum
// polled by 8 and 64 keep-alive clients, requests per second, p99 latency, CPU per request and
// accept-queue overflows. The two servers take turns within one run (ours, nginx, ours, ...) on
// the same cores, and the figures come out side by side and as ratios.
//
// CPU per request. nginx: the on-CPU time of its master and workers (/proc/<pid>/schedstat).
// Ours: this process's CPU time minus the per-thread CPU time of the load generator's threads
// and of the thread that waits for them, so what is left is the server's threads. Both come from
// the scheduler's nanosecond account. On loopback the kernel delivers a segment in the sender's
// context, so part of the receiving side's network work lands on the sender; the same generator
// drives both servers, so this moves both figures alike.
#include <benchmark/benchmark.h>

#include <dirent.h>
#include <sched.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "bench/cpu_affinity.h"
#include "bench/http_load_generator.h"
#include "bench/nginx_reference.h"
#include "bench/web_bench_cases.h"
#include "gui/app_window.h"
#include "gui/published_status.h"
#include "net/web_server.h"
#include "platform/cpu_time.h"
#include "tests/support/child_process.h"
#include "tests/support/scoped_temp_dir.h"

namespace {

using namespace selvane;
using namespace std::chrono_literals;

constexpr int kRounds = 3;
constexpr auto kWindow = 1500ms;

// password "correct horse" (10000 rounds: signing in once is all the benchmark needs)
const std::string kRecord =
    "pbkdf2-sha256$10000$AAECAwQFBgcICQoLDA0ODw==$5RUHDgNTp9sBOWGYS4e6u57cz/Sq3/TQgaDP/8MW6L8=";

// What a used receiver publishes: the window's own status with fifty bookmarks, and a spectrum
// row of the default FFT length (a noise floor with a few carriers).
struct Published {
  net::RadioStatus status;
  std::vector<float> bins;
};

const Published& realisticPublished() {
  static const Published published = [] {
    Published p;
    gui::AppWindow window("", false);
    for (int i = 0; i < 50; ++i) {
      net::ControlRequest add;
      add.bookmarkAdd = "Bookmark " + std::to_string(i);
      window.applyRemoteRequest(add, 0.0);
    }
    window.publishStatus();
    p.status = window.remote().published().status();
    std::uint32_t noise = 12345;
    for (int i = 0; i < 1024; ++i) {
      noise = noise * 1664525u + 1013904223u;
      float db = -105.0f + static_cast<float>(noise >> 24) / 32.0f;
      for (int carrier : {180, 512, 700}) db = std::max(db, -30.0f - 2.0f * static_cast<float>(std::abs(i - carrier)));
      p.bins.push_back(db);
    }
    return p;
  }();
  return published;
}

// This process's threads other than the calling one and the load generator's: the server's.
// Pins them to `cpus` when given one.
int sweepServerThreads(const std::vector<int>& cpus) {
  int count = 0;
  DIR* tasks = ::opendir("/proc/self/task");
  if (!tasks) return 0;
  const pid_t self = ::gettid();
  while (dirent* entry = ::readdir(tasks)) {
    const pid_t tid = static_cast<pid_t>(std::atoi(entry->d_name));
    if (tid <= 0 || tid == self) continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string name;
    std::getline(comm, name);
    if (name == bench::kLoadThreadName) continue;
    ++count;
    if (!cpus.empty()) bench::pinThread(tid, cpus);
  }
  ::closedir(tasks);
  return count;
}

// The TcpExt counters of /proc/net/netstat (a names line followed by a values line).
std::map<std::string, long long> tcpExtCounters() {
  std::map<std::string, long long> out;
  std::ifstream in("/proc/net/netstat");
  std::string names, values;
  while (std::getline(in, names) && std::getline(in, values)) {
    if (names.rfind("TcpExt:", 0) != 0) continue;
    std::istringstream n(names.substr(7)), v(values.substr(7));
    std::string name;
    long long value = 0;
    while (n >> name && v >> value) out[name] = value;
  }
  return out;
}

struct Side {
  std::uint64_t requests = 0, failures = 0, reconnects = 0, timeouts = 0;
  double seconds = 0.0, cpuSeconds = 0.0, maxLoadShare = 0.0;
  long long overflows = 0, drops = 0;
  std::vector<double> latenciesMs;

  double perSecond() const { return seconds > 0.0 ? static_cast<double>(requests) / seconds : 0.0; }
  double cpuMicrosPerRequest() const { return requests ? cpuSeconds * 1e6 / static_cast<double>(requests) : 0.0; }
};

std::string getRequest(const std::string& path, int port, const std::string& cookie) {
  return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(port) +
         "\r\nUser-Agent: selvane-bench\r\nAccept: */*\r\nCookie: " + cookie + "\r\n\r\n";
}

// One measured run against a server; `serverCpu` reads that server's CPU clock.
bool measure(Side& side, const bench::HttpLoadPlan& base, const std::function<double()>& serverCpu,
             bool subtractLoad, const std::function<void()>& beforeStart, std::string& error) {
  bench::HttpLoadPlan plan = base;
  double cpu0 = 0.0, cpu1 = 0.0;
  plan.atStart = [&] {
    if (beforeStart) beforeStart();
    cpu0 = serverCpu();
  };
  plan.atEnd = [&] { cpu1 = serverCpu(); };
  const auto before = tcpExtCounters();
  bench::HttpLoadResult r = bench::runHttpLoad(plan);
  const auto after = tcpExtCounters();
  if (!r.ok) {
    error = r.error;
    return false;
  }
  const auto delta = [&](const char* name) {
    const auto a = after.find(name), b = before.find(name);
    return a != after.end() && b != before.end() ? a->second - b->second : 0;
  };
  side.overflows += delta("ListenOverflows");
  side.drops += delta("ListenDrops");
  side.requests += r.requests;
  side.failures += r.failures;
  side.reconnects += r.reconnects;
  side.timeouts += r.timeouts;
  side.seconds += r.seconds;
  side.cpuSeconds += (cpu1 - cpu0) - (subtractLoad ? r.generatorCpuSeconds : 0.0);
  if (r.seconds > 0.0)
    side.maxLoadShare = std::max(side.maxLoadShare, r.generatorCpuSeconds / (r.seconds * std::max(1, plan.threads)));
  side.latenciesMs.insert(side.latenciesMs.end(), r.latenciesMs.begin(), r.latenciesMs.end());
  return true;
}

void BM_WebEngineVsNginx(benchmark::State& state) {
  const std::string path = bench::kWebBenchRoutes[state.range(0)];
  const int clients = static_cast<int>(state.range(1));
  const std::string nginx = bench::findNginx();
  if (nginx.empty()) {
    state.SkipWithError("nginx is not installed (Debian package nginx): nothing to compare with, skipped");
    return;
  }

  // Same cores for both servers, the load on the others; with fewer than four CPUs there is no
  // room for that split, and nothing is pinned.
  const std::vector<int> allowed = bench::allowedCpus();
  const bool pinned = allowed.size() >= 4;
  const std::vector<int> serverCpus =
      pinned ? std::vector<int>(allowed.begin(), allowed.begin() + static_cast<std::ptrdiff_t>(allowed.size() / 2))
             : std::vector<int>{};
  const std::vector<int> loadCpus =
      pinned ? std::vector<int>(allowed.begin() + static_cast<std::ptrdiff_t>(allowed.size() / 2), allowed.end())
             : std::vector<int>{};
  const int serverCores = pinned ? static_cast<int>(serverCpus.size()) : std::max(1, static_cast<int>(allowed.size()) / 2);
  const int loadThreads = pinned ? static_cast<int>(loadCpus.size()) : std::max(1, static_cast<int>(allowed.size()) / 2);

  const Published& published = realisticPublished();
  gui::PublishedStatus source;
  net::RadioStatus status = published.status;
  source.publish(std::move(status), published.bins, 7, 100e6, 2e6);
  net::WebServer server;
  server.setStatusProvider([&source] { return source.status(); });
  server.setStatusGeneration([&source] { return source.generation(); });
  server.setSpectrumProvider([&source](net::SpectrumSnapshot& s) { return source.spectrumSince(s); });
  net::WebServerConfig config;
  config.enabled = true;
  config.bindAddress = "127.0.0.1";
  config.port = testkit::freeLoopbackPort();
  config.passwordRecord = kRecord;
  std::string error;
  {
    // Threads the server starts now inherit the server's cores; the sweep before each run
    // catches any started otherwise.
    bool started = false;
    {
      const bench::ScopedThreadCpus onServerCpus(serverCpus);
      started = server.start(config, error);
    }
    if (!started) {
      state.SkipWithError(error.c_str());
      return;
    }
  }
  const auto port = static_cast<std::uint16_t>(config.port);

  // Signed in, as a browser is after the sign-in page.
  std::string cookie;
  if (!bench::signInOnce(port, "admin", "correct horse", cookie, error)) {
    state.SkipWithError(error.c_str());
    return;
  }

  // The bytes nginx is to serve: exactly what ours answers.
  const std::string ourRequest = getRequest(path, port, cookie);
  bench::HttpReply reply;
  if (!bench::fetchOnce(port, ourRequest, reply, error) || reply.status != 200) {
    state.SkipWithError((path + " failed: " + error + " " + std::to_string(reply.status)).c_str());
    return;
  }
  const bench::ServedFile file = bench::servedFileLike(path, reply);
  testkit::ScopedTempDir folder;
  bench::NginxReference reference;
  const int nginxPort = testkit::freeLoopbackPort();
  if (!reference.start(nginx, folder.path(), nginxPort, serverCores, serverCpus, {file}, error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  const std::string nginxRequest = getRequest(path, nginxPort, cookie);
  if (!bench::servesSameBytes(nginxPort, nginxRequest, file, error)) {
    state.SkipWithError(error.c_str());
    return;
  }

  bench::HttpLoadPlan plan;
  plan.clients = clients;
  plan.threads = loadThreads;
  plan.cpus = loadCpus;
  plan.duration = kWindow;
  Side ours, theirs;
  int serverThreads = 0;
  for (auto _ : state) {
    for (int round = 0; round < kRounds; ++round) {
      plan.port = port;
      plan.request = ourRequest;
      if (!measure(ours, plan, platform::processCpuSeconds, true,
                   [&] { serverThreads = sweepServerThreads(serverCpus); }, error)) {
        state.SkipWithError(("our server: " + error).c_str());
        return;
      }
      plan.port = static_cast<std::uint16_t>(nginxPort);
      plan.request = nginxRequest;
      if (!measure(theirs, plan, [&] { return reference.cpuSeconds(); }, false, {}, error)) {
        state.SkipWithError(("nginx: " + error).c_str());
        return;
      }
    }
    state.SetIterationTime(ours.seconds);
  }
  const int nginxWorkers = reference.workerCount();
  reference.stop();
  server.stop();

  state.SetItemsProcessed(static_cast<std::int64_t>(ours.requests));
  state.counters["req_per_s"] = ours.perSecond();
  state.counters["nginx_req_per_s"] = theirs.perSecond();
  state.counters["ratio_vs_nginx"] = theirs.perSecond() > 0.0 ? ours.perSecond() / theirs.perSecond() : 0.0;
  state.counters["p50_ms"] = bench::quantile(ours.latenciesMs, 0.50);
  state.counters["p99_ms"] = bench::quantile(ours.latenciesMs, 0.99);
  state.counters["max_ms"] = bench::quantile(ours.latenciesMs, 1.0);
  state.counters["nginx_max_ms"] = bench::quantile(theirs.latenciesMs, 1.0);
  state.counters["nginx_p50_ms"] = bench::quantile(theirs.latenciesMs, 0.50);
  state.counters["nginx_p99_ms"] = bench::quantile(theirs.latenciesMs, 0.99);
  state.counters["cpu_us_per_req"] = ours.cpuMicrosPerRequest();
  state.counters["nginx_cpu_us_per_req"] = theirs.cpuMicrosPerRequest();
  state.counters["cpu_ratio_vs_nginx"] =
      theirs.cpuMicrosPerRequest() > 0.0 ? ours.cpuMicrosPerRequest() / theirs.cpuMicrosPerRequest() : 0.0;
  // System-wide counters: anything else overflowing a listen queue meanwhile shows here too.
  state.counters["listen_overflows"] = static_cast<double>(ours.overflows);
  state.counters["listen_drops"] = static_cast<double>(ours.drops);
  state.counters["nginx_listen_overflows"] = static_cast<double>(theirs.overflows);
  state.counters["nginx_listen_drops"] = static_cast<double>(theirs.drops);
  state.counters["timeouts"] = static_cast<double>(ours.timeouts);
  state.counters["nginx_timeouts"] = static_cast<double>(theirs.timeouts);
  state.counters["non_200"] = static_cast<double>(ours.failures);
  state.counters["nginx_non_200"] = static_cast<double>(theirs.failures);
  state.counters["reconnects"] = static_cast<double>(ours.reconnects);
  state.counters["nginx_reconnects"] = static_cast<double>(theirs.reconnects);
  // Near 1, the load generator itself was the limit, and the ratio says less.
  state.counters["load_cpu_share"] = std::max(ours.maxLoadShare, theirs.maxLoadShare);
  state.counters["pinned"] = pinned ? 1.0 : 0.0;
  state.counters["server_cores"] = serverCores;
  state.counters["server_threads"] = serverThreads;
  state.counters["nginx_workers"] = nginxWorkers;
  state.counters["body_bytes"] = static_cast<double>(file.body.size());
  state.SetLabel(path + (pinned ? ", servers on cpus " + bench::cpuList(serverCpus) + ", load on " + bench::cpuList(loadCpus)
                        : ", " + std::to_string(allowed.size()) + " cpus: nothing pinned"));
}
BENCHMARK(BM_WebEngineVsNginx)->Apply(bench::webRouteCases);

}  // namespace
