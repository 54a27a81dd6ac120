#include "utils/shared_task.h"

#include <gtest/gtest.h>

#include <atomic>
#include <stdexcept>
#include <thread>

namespace vandrel {
namespace {

// A task nobody took runs on the thread that waits for it; one taken by another thread is run
// there once, and what it threw is thrown by the wait.
TEST(SharedTask, RunsWhereItIsTakenFirstAndGivesBackWhatItThrew) {
  SharedTask task;
  int runs = 0;
  std::thread::id ran_on;
  task.start([&] {
    ++runs;
    ran_on = std::this_thread::get_id();
  });
  task.wait();
  EXPECT_EQ(runs, 1);
  EXPECT_EQ(ran_on, std::this_thread::get_id());

  task.start([&] {
    ++runs;
    ran_on = std::this_thread::get_id();
    throw std::runtime_error("task failed");
  });
  std::thread other([&] { EXPECT_TRUE(task.run_if_pending()); });
  other.join();
  EXPECT_FALSE(task.run_if_pending());  // (already done)
  EXPECT_THROW(task.wait(), std::runtime_error);
  EXPECT_EQ(runs, 2);
  EXPECT_NE(ran_on, std::this_thread::get_id());

  // The error is given once; the next task starts afresh.
  task.start([&] { ++runs; });
  EXPECT_NO_THROW(task.wait());
  EXPECT_EQ(runs, 3);
}

// A dropped task that nobody took never runs; one being run is waited for, its error dropped.
TEST(SharedTask, DropSkipsATaskNobodyTookAndWaitsForOneRunning) {
  SharedTask task;
  bool ran = false;
  task.start([&] { ran = true; });
  task.drop();
  EXPECT_FALSE(task.run_if_pending());
  EXPECT_FALSE(ran);

  std::atomic<bool> started = false;
  std::atomic<bool> release = false;
  task.start([&] {
    started = true;
    while (!release) std::this_thread::yield();
    ran = true;
    throw std::runtime_error("dropped");
  });
  std::thread other([&] { task.run_if_pending(); });
  while (!started) std::this_thread::yield();
  release = true;
  task.drop();
  EXPECT_TRUE(ran);
  other.join();
  task.start([] {});
  EXPECT_NO_THROW(task.wait());
}

// A serving thread runs each task as soon as it is started, with nobody waiting; the owner's
// wait then only takes the outcome. The thread stops with its scope, also when idle.
TEST(SharedTask, ServingThreadRunsTasksAsTheyStart) {
  SharedTask task;
  std::atomic<int> runs = 0;
  std::thread::id ran_on;
  {
    const SharedTaskThread server(task);
    for (int i = 1; i <= 3; ++i) {
      task.start([&] {
        ran_on = std::this_thread::get_id();
        ++runs;
        if (runs == 2) throw std::runtime_error("second failed");
      });
      while (runs < i) std::this_thread::yield();
      if (i == 2) {
        EXPECT_THROW(task.wait(), std::runtime_error);
      } else {
        EXPECT_NO_THROW(task.wait());
      }
      EXPECT_NE(ran_on, std::this_thread::get_id());
    }
  }
  // Without a server the owner runs the task again.
  task.start([&] { ran_on = std::this_thread::get_id(); });
  task.wait();
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

}  // namespace
}  // namespace vandrel
