/*
 * Runs submitted jobs on a fixed set of named threads that share one bounded queue under a mutex.
 * submit appends a job and wakes one thread. Each thread waits on wake_, pops the front job and
 * runs it outside the lock. stop sets stopping_, takes the queue, wakes every thread and joins
 * them.
 */
#include "net/web_worker_pool.h"

#include <pthread.h>

namespace selvane::net {

void nameCurrentThread(const std::string& name) {
  // Linux limits thread names to 16 bytes including the terminator, so only 15 characters are
  // passed.
  pthread_setname_np(pthread_self(), name.substr(0, 15).c_str());
}

WebWorkerPool::WebWorkerPool(std::size_t threads, std::size_t queueLimit, std::string threadName)
    : queueLimit_(queueLimit) {
  for (std::size_t i = 0; i < threads; ++i)
    threads_.emplace_back([this, threadName] {
      nameCurrentThread(threadName);
      run();
    });
}

WebWorkerPool::~WebWorkerPool() { stop(); }

bool WebWorkerPool::submit(std::function<void()> job) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    if (stopping_ || queue_.size() >= queueLimit_) return false;
    queue_.push_back(std::move(job));
  }
  // Notifying after the lock is released means the woken thread need not block on the mutex.
  wake_.notify_one();
  return true;
}

void WebWorkerPool::stop() {
  std::deque<std::function<void()>> dropped;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
    dropped.swap(queue_);
  }
  wake_.notify_all();
  for (std::thread& t : threads_)
    if (t.joinable()) t.join();
  // With threads_ emptied, a later stop, such as the destructor's, has nothing left to join.
  threads_.clear();
  // The dropped jobs (and what they hold) go here, outside the lock.
}

void WebWorkerPool::run() {
  for (;;) {
    std::function<void()> job;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      wake_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
      // stopping_ is tested first, so a thread exits even if jobs were queued.
      if (stopping_) return;
      job = std::move(queue_.front());
      queue_.pop_front();
    }
    job();
  }
}

}  // namespace selvane::net
