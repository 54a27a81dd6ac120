// A task that any of several threads may do: the owner starts it, and whichever thread gets
// to it first runs it (another thread when it would otherwise wait, or one that serves the
// tasks as they come; the owner when it needs the result). What a task reads and writes
// belongs to the owner, who leaves it alone until the task ended.
#pragma once

#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <utility>

namespace vandrel {

class SharedTask {
 public:
  // Starts `task`; the task started before must have been waited for.
  void start(std::function<void()> task) {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      task_ = std::move(task);
      state_ = State::Pending;
    }
    started_.notify_all();
  }

  // Runs the task started last here, unless it is already taken; whether it ran here.
  bool run_if_pending() {
    std::function<void()> task;
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      if (state_ != State::Pending) return false;
      task = std::exchange(task_, nullptr);
      state_ = State::Running;
    }
    std::exception_ptr error;
    try {
      task();
    } catch (...) {
      error = std::current_exception();
    }
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      error_ = error;
      state_ = State::Done;
    }
    done_.notify_all();
    return true;
  }

  // Runs each task started, as soon as it is, on the calling thread (unless another thread
  // takes it first), until close().
  void serve() {
    std::unique_lock<std::mutex> lock(mutex_);
    for (;;) {
      started_.wait(lock, [&] { return closed_ || state_ == State::Pending; });
      if (closed_) return;
      lock.unlock();
      run_if_pending();
      lock.lock();
    }
  }
  // Ends serve() once the task it runs, if any, ended.
  void close() {
    {
      const std::lock_guard<std::mutex> lock(mutex_);
      closed_ = true;
    }
    started_.notify_all();
  }

  // Drops the task started last when nobody took it, otherwise waits for its end; what it
  // threw is dropped.
  void drop() {
    std::unique_lock<std::mutex> lock(mutex_);
    if (state_ == State::Pending) task_ = nullptr;
    if (state_ == State::Running) done_.wait(lock, [&] { return state_ == State::Done; });
    error_ = nullptr;
    state_ = State::Idle;
  }

  // Waits for the task started last to end (running it here when nobody took it); throws
  // what it threw.
  void wait() {
    run_if_pending();
    std::unique_lock<std::mutex> lock(mutex_);
    done_.wait(lock, [&] { return state_ == State::Done; });
    state_ = State::Idle;
    if (std::exception_ptr error = std::exchange(error_, nullptr)) std::rethrow_exception(error);
  }

 private:
  enum class State { Idle, Pending, Running, Done };
  std::mutex mutex_;
  std::condition_variable done_;
  std::condition_variable started_;
  std::function<void()> task_;
  std::exception_ptr error_;
  State state_ = State::Idle;
  bool closed_ = false;
};

// A thread that serves a shared task for the scope that owns both (SharedTask::serve), stopped
// and waited for however the scope is left.
class SharedTaskThread {
 public:
  explicit SharedTaskThread(SharedTask& task) : task_(task), thread_([&task] { task.serve(); }) {}
  ~SharedTaskThread() {
    task_.close();
    thread_.join();
  }
  SharedTaskThread(const SharedTaskThread&) = delete;
  SharedTaskThread& operator=(const SharedTaskThread&) = delete;

 private:
  SharedTask& task_;
  std::thread thread_;
};

}  // namespace vandrel
