// A queue between two threads with room for a fixed number of entries: the producer waits
// while it is full, the consumer while it is empty, so that the memory between two stages of
// work stays bounded. Either side may close it; a closed queue takes nothing more and wakes
// every waiting thread.
//
// Waking a waiting thread is costly on these machines (tens of microseconds), so a waiting
// side is woken only once `wake_after` entries can be taken (or pushed): the threads meet
// once for several entries. An entry pushed with `wake_now` wakes the consumer at once (the
// last one, say, after which nothing follows).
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
  // `wake_after`: 1 to `capacity`.
  explicit BoundedQueue(size_t capacity, size_t wake_after = 1)
      : capacity_(capacity), wake_after_(wake_after) {}

  // Adds `value` once there is room; false (and `value` dropped) when the queue is closed.
  // `queued`, if given, receives the number of entries waiting with this one.
  bool push(T&& value, size_t* queued = nullptr, bool wake_now = false) {
    std::unique_lock<std::mutex> lock(mutex_);
    not_full_.wait(lock, [&] { return closed_ || entries_.size() < capacity_; });
    if (closed_) return false;
    entries_.push_back(std::move(value));
    const size_t size = entries_.size();
    if (queued != nullptr) *queued = size;
    lock.unlock();
    if (wake_now || size >= wake_after_) not_empty_.notify_one();
    return true;
  }

  // The oldest entry once there is one; nothing when the queue is closed and empty.
  std::optional<T> pop() {
    return pop([] {});
  }
  // The same; when the queue is empty, `meanwhile` is called first (once, without the
  // queue's lock), so that the consumer can do other work before it waits.
  template <typename Meanwhile>
  std::optional<T> pop(Meanwhile&& meanwhile) {
    std::unique_lock<std::mutex> lock(mutex_);
    if (entries_.empty() && !closed_) {
      lock.unlock();
      meanwhile();
      lock.lock();
    }
    not_empty_.wait(lock, [&] { return closed_ || !entries_.empty(); });
    if (entries_.empty()) return std::nullopt;
    std::optional<T> value(std::move(entries_.front()));
    entries_.pop_front();
    const size_t free = capacity_ - entries_.size();
    lock.unlock();
    if (free >= wake_after_) not_full_.notify_one();
    return value;
  }

  // The number of entries waiting (it may change at once).
  size_t size() {
    const std::lock_guard<std::mutex> lock(mutex_);
    return entries_.size();
  }

  void close() {
    std::lock_guard<std::mutex> lock(mutex_);
    closed_ = true;
    not_full_.notify_all();
    not_empty_.notify_all();
  }

 private:
  const size_t capacity_;
  const size_t wake_after_;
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
