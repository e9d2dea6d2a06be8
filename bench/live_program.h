#pragma once
// The real selvane program with its window on a display of its own (Xvfb), started as a child
// of the benchmark with its own settings folder and stopped by its process id.
#include <sys/types.h>

#include <map>
#include <string>
#include <vector>

namespace selvane::bench {

// Whether the program can be run here: its binary exists (this build's, or the one named by
// SELVANE_BENCH_PROGRAM) and xvfb-run and Xvfb are installed. Empty when it can, else why not.
std::string liveProgramMissing();

class LiveProgram {
 public:
  LiveProgram() = default;
  ~LiveProgram();
  LiveProgram(const LiveProgram&) = delete;
  LiveProgram& operator=(const LiveProgram&) = delete;

  // Starts the program with `home` as its settings, data and temporary folder; every thread
  // it starts runs on `cpus` (anywhere when empty). Waits until its process id is known.
  bool start(const std::string& home, const std::vector<int>& cpus, std::string& error);
  // SIGTERM to the program, which ends through its exit path; xvfb-run then stops its Xvfb.
  // A program still running after 30 s is killed.
  void stop();

  pid_t pid() const { return program_; }
  // Ids of the program's threads called `name` (as in /proc/PID/task/TID/comm).
  std::vector<pid_t> threadsNamed(const std::string& name) const;
  std::string output() const;

 private:
  std::string home_;
  pid_t runner_ = -1;   // the shell running xvfb-run
  pid_t program_ = -1;  // the program itself
};

}  // namespace selvane::bench
