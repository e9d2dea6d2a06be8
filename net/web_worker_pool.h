#pragma once
// A few named threads for the web server's slow work (the sign-in's key derivation), so that it
// never holds an I/O thread. The queue is bounded: a burst of sign-ins is refused, not stored.
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace selvane::net {

class WebWorkerPool {
 public:
  WebWorkerPool(std::size_t threads, std::size_t queueLimit, std::string threadName);
  ~WebWorkerPool();
  WebWorkerPool(const WebWorkerPool&) = delete;
  WebWorkerPool& operator=(const WebWorkerPool&) = delete;

  // Queues the job; false (job dropped) when the queue is full or the pool is stopping.
  bool submit(std::function<void()> job);
  // Lets running jobs finish, drops queued ones and joins the threads.
  void stop();

 private:
  void run();

  const std::size_t queueLimit_;
  std::mutex mutex_;
  std::condition_variable wake_;
  std::deque<std::function<void()>> queue_;
  bool stopping_ = false;
  std::vector<std::thread> threads_;
};

// Names the calling thread for top -H and debuggers (at most 15 characters are kept).
void nameCurrentThread(const std::string& name);

}  // namespace selvane::net
