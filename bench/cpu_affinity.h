#pragma once
// Which CPUs the benchmarks may use and pinning threads (and the children they start) to some.
#include <sched.h>
#include <sys/types.h>

#include <string>
#include <vector>

namespace selvane::bench {

// The CPUs this process may run on, in ascending order.
std::vector<int> allowedCpus();
// Pins one thread (0: the calling one) to the CPUs; false when the system refused.
bool pinThread(pid_t tid, const std::vector<int>& cpus);
// "0,1,4": for labels.
std::string cpuList(const std::vector<int>& cpus);

// The calling thread runs on `cpus` (nothing changes when empty) until this is destroyed;
// children it starts meanwhile inherit them.
class ScopedThreadCpus {
 public:
  explicit ScopedThreadCpus(const std::vector<int>& cpus);
  ~ScopedThreadCpus();
  ScopedThreadCpus(const ScopedThreadCpus&) = delete;
  ScopedThreadCpus& operator=(const ScopedThreadCpus&) = delete;

 private:
  cpu_set_t saved_;
  bool changed_ = false;
};

}  // namespace selvane::bench
