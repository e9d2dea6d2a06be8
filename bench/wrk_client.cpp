/*
 * Runs wrk as a child process and turns its printed report into a WrkResult. runWrk builds the
 * command line from a WrkPlan, starts wrk while the calling thread is limited to the plan's CPUs,
 * and passes the output to parseWrkReport. parseWrkReport recognises lines by their first words
 * and picks out the figures. durationMs converts wrk's suffixed durations into milliseconds, both
 * for the latency percentiles and for the run length.
 */
#include "bench/wrk_client.h"

#include <cstdlib>
#include <sstream>

#include "bench/cpu_affinity.h"
#include "tests/support/child_process.h"

namespace selvane::bench {
namespace {

// "812.00us", "1.23ms", "2.00s", "3m" in milliseconds; -1 when not a duration.
double durationMs(const std::string& text) {
  char* end = nullptr;
  const double value = std::strtod(text.c_str(), &end);
  // For example, "812.00us" gives 0.812, "2.00s" gives 2000 and "3m" gives 180000. The suffix must
  // match exactly, so any trailing character gives -1.
  if (end == text.c_str()) return -1.0;
  const std::string unit(end);
  if (unit == "us") return value / 1000.0;
  if (unit == "ms") return value;
  if (unit == "s") return value * 1000.0;
  if (unit == "m") return value * 60000.0;
  if (unit == "h") return value * 3600000.0;
  return -1.0;
}

}  // namespace

std::string findWrk() { return testkit::findProgram("wrk"); }

WrkResult parseWrkReport(const std::string& text) {
  WrkResult r;
  bool haveCount = false, haveRate = false;
  std::istringstream lines(text);
  std::string line;
  while (std::getline(lines, line)) {
    std::istringstream words(line);
    std::string first, second, third;
    words >> first >> second >> third;
    // The 50% and 99% lines appear only because runWrk passes --latency. A duration that does not
    // parse leaves -1 in the field and a missing line leaves 0, and neither clears ok.
    if (first == "50%" || first == "99%") {
      (first == "50%" ? r.p50Ms : r.p99Ms) = durationMs(second);
    } else if (second == "requests" && third == "in") {
      // "  123456 requests in 2.00s, 80.00MB read"
      std::string duration;
      words >> duration;
      // In the report the duration is followed by a comma, which durationMs would reject.
      if (!duration.empty() && duration.back() == ',') duration.pop_back();
      r.requests = std::strtod(first.c_str(), nullptr);
      r.seconds = durationMs(duration) / 1000.0;
      // A duration that failed to parse gives a negative length, so the request count is not taken
      // as read.
      haveCount = r.seconds > 0.0;
    } else if (first == "Requests/sec:") {
      r.perSecond = std::strtod(second.c_str(), nullptr);
      haveRate = true;
    } else if (first == "Non-2xx") {
      // "  Non-2xx or 3xx responses: 12"
      r.non2xx = std::strtod(line.substr(line.rfind(':') + 1).c_str(), nullptr);
    } else if (first == "Socket" && second == "errors:") {
      // "  Socket errors: connect 0, read 0, write 0, timeout 3"
      std::string rest = line.substr(line.find(':') + 1), word;
      std::istringstream parts(rest);
      while (parts >> word >> third) r.socketErrors += std::strtod(third.c_str(), nullptr);
    }
  }
  r.ok = haveCount && haveRate;
  if (!r.ok) r.error = "wrk printed no figures: " + text.substr(0, 400);
  return r;
}

WrkResult runWrk(const std::string& wrk, const WrkPlan& plan) {
  std::vector<std::string> argv = {wrk,
                                   "-t" + std::to_string(plan.threads),
                                   "-c" + std::to_string(plan.connections),
                                   "-d" + std::to_string(plan.seconds) + "s",
                                   "--latency"};
  for (const std::string& header : plan.headers) {
    argv.push_back("-H");
    argv.push_back(header);
  }
  argv.push_back(plan.url);
  testkit::ChildResult child;
  {
    const ScopedThreadCpus onLoadCpus(plan.cpus);
    // The CPU restriction lasts only for this block, so wrk starts while this thread is limited to
    // plan.cpus. The timeout is the run length plus 30 seconds, in milliseconds: 32000 for a
    // 2-second run.
    child = testkit::runChild(argv, (plan.seconds + 30) * 1000);
  }
  if (!child.started || child.timedOut || child.exitCode != 0) {
    WrkResult failed;
    failed.error = "wrk failed (exit " + std::to_string(child.exitCode) + "): " + child.err + child.out;
    return failed;
  }
  return parseWrkReport(child.out);
}

}  // namespace selvane::bench
