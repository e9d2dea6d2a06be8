/*
 * Reads and sets Linux CPU affinity masks for the benchmarks. ScopedThreadCpus saves the calling
 * thread's mask, then pins it, and its destructor restores the saved mask only when that pin
 * succeeded. An empty list or a failed read leaves the thread untouched.
 */
#include "bench/cpu_affinity.h"

namespace selvane::bench {

std::vector<int> allowedCpus() {
  cpu_set_t set;
  CPU_ZERO(&set);
  std::vector<int> out;
  // When the mask cannot be read, the result is an empty list, the same as having no CPUs.
  if (sched_getaffinity(0, sizeof set, &set) != 0) return out;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu)
    if (CPU_ISSET(cpu, &set)) out.push_back(cpu);
  return out;
}

bool pinThread(pid_t tid, const std::vector<int>& cpus) {
  cpu_set_t set;
  CPU_ZERO(&set);
  for (int cpu : cpus) CPU_SET(cpu, &set);
  return sched_setaffinity(tid, sizeof set, &set) == 0;
}

std::string cpuList(const std::vector<int>& cpus) {
  std::string out;
  for (int cpu : cpus) {
    if (!out.empty()) out += ',';
    out += std::to_string(cpu);
  }
  return out;
}

ScopedThreadCpus::ScopedThreadCpus(const std::vector<int>& cpus) {
  CPU_ZERO(&saved_);
  if (cpus.empty() || sched_getaffinity(0, sizeof saved_, &saved_) != 0) return;
  changed_ = pinThread(0, cpus);
}

ScopedThreadCpus::~ScopedThreadCpus() {
  if (changed_) sched_setaffinity(0, sizeof saved_, &saved_);
}

}  // namespace selvane::bench
