// A queue between two threads with room for a fixed number of entries: the producer waits
// while it is full, the consumer while it is empty, so that the memory between two stages of
// work stays bounded. Either side may close it; a closed queue takes nothing more and wakes
// every waiting thread.
#pragma once

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <mutex>
#include <optional>
#include <thread>
#include <utility>

namespace vandrel {

template <typename T>
class BoundedQueue {
 public:
  explicit BoundedQueue(size_t capacity) : capacity_(capacity) {}

  // Adds `value` once there is room; false (and `value` dropped) when the queue is closed.
  // `queued`, if given, receives the number of entries waiting with this one.
  bool push(T&& value, size_t* queued = nullptr) {
    std::unique_lock<std::mutex> lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || entries_.size() < capacity_; });
    if (closed_) return false;
    entries_.push_back(std::move(value));
    if (queued != nullptr) *queued = entries_.size();
    not_empty_.notify_one();
    return true;
  }

  // The oldest entry once there is one; nothing when the queue is closed and empty.
  std::optional<T> pop() {
    std::unique_lock<std::mutex> lock(mutex_);
    not_empty_.wait(lock, [&] { return closed_ || !entries_.empty(); });
    if (entries_.empty()) return std::nullopt;
    std::optional<T> value(std::move(entries_.front()));
    entries_.pop_front();
    not_full_.notify_one();
    return value;
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

 private:
  const size_t capacity_;
  std::mutex mutex_;
  std::condition_variable not_full_;
  std::condition_variable not_empty_;
  std::deque<T> entries_;
  bool closed_ = false;
};

// A thread that fills or drains a queue for the scope that owns both: however that scope is
// left (an error included), the queue is closed, which stops the thread at its next push or
// pop, and the thread is waited for.
template <typename T>
class QueueThread {
 public:
  template <typename Body>
  QueueThread(BoundedQueue<T>& queue, Body&& body)
      : queue_(queue), thread_(std::forward<Body>(body)) {}
  ~QueueThread() {
    queue_.close();
    thread_.join();
  }
  QueueThread(const QueueThread&) = delete;
  QueueThread& operator=(const QueueThread&) = delete;

 private:
  BoundedQueue<T>& queue_;
  std::thread thread_;
};

}  // namespace vandrel
