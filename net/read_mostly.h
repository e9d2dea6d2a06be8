#pragma once
// A value that every request reads and that changes rarely (the route table, the live
// sessions). Each reading thread keeps a copy of its own and takes the lock only when the value
// has changed since it copied it, so a steady read takes no lock and writes nothing that other
// threads read: the I/O threads neither wait for each other nor pass cache lines around.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <utility>

namespace selvane::net {

template <class T>
class ReadMostly {
 public:
  ReadMostly() = default;
  ReadMostly(const ReadMostly&) = delete;
  ReadMostly& operator=(const ReadMostly&) = delete;

  // Runs change(T&) under the lock; readers see the result from their next read on.
  template <class Change>
  decltype(auto) update(Change&& change) {
    std::lock_guard<std::mutex> lock(mutex_);
    const Bump bump{version_};
    return std::forward<Change>(change)(value_);
  }

  // Runs look(const T&) under the lock, on the value itself.
  template <class Look>
  decltype(auto) inspect(Look&& look) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return std::forward<Look>(look)(static_cast<const T&>(value_));
  }

  // This thread's copy, brought up to date first. The reference stays good until this thread
  // reads another ReadMostly of the same type.
  const T& read() const {
    Copy& copy = threadCopy();
    if (copy.owner != id_ || copy.version != version_.load(std::memory_order_acquire)) {
      std::lock_guard<std::mutex> lock(mutex_);
      copy.value = value_;
      copy.version = version_.load(std::memory_order_relaxed);
      copy.owner = id_;
    }
    return copy.value;
  }

 private:
  struct Bump {
    std::atomic<std::uint64_t>& version;
    ~Bump() { version.fetch_add(1, std::memory_order_release); }
  };
  struct Copy {
    std::uint64_t owner = 0;
    std::uint64_t version = 0;
    T value{};
  };
  static Copy& threadCopy() {
    static thread_local Copy copy;
    return copy;
  }
  // Never 0 and never reused, so a copy is never taken for another object's.
  static std::uint64_t nextId() {
    static std::atomic<std::uint64_t> next{1};
    return next.fetch_add(1, std::memory_order_relaxed);
  }

  const std::uint64_t id_ = nextId();
  mutable std::mutex mutex_;
  T value_{};
  std::atomic<std::uint64_t> version_{1};
};

}  // namespace selvane::net
