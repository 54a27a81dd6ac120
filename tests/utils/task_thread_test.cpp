/*
 * Runs tasks through TaskThread one at a time, checking that they run off the calling thread, that
 * wait rethrows what a task threw, and that destruction lets a started task finish.
 */
#include "utils/task_thread.h"

#include <gtest/gtest.h>

#include <chrono>
#include <stdexcept>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

TEST(TaskThread, RunsEachTaskElsewhereAndGivesBackWhatItThrew) {
  TaskThread thread;
  std::vector<int> done;
  std::thread::id ran_on;
  for (int i = 0; i < 3; ++i) {
    thread.start([&, i] {
      done.push_back(i);
      ran_on = std::this_thread::get_id();
    });
    // Waiting in each round lets done and ran_on go without a lock.
    thread.wait();
  }
  EXPECT_EQ(done, (std::vector<int>{0, 1, 2}));
  EXPECT_NE(ran_on, std::this_thread::get_id());

  thread.start([] { throw std::runtime_error("task failed"); });
  EXPECT_THROW(thread.wait(), std::runtime_error);
  // The error is given once; the thread takes the next task.
  thread.start([&] { done.push_back(3); });
  EXPECT_NO_THROW(thread.wait());
  EXPECT_EQ(done.back(), 3);
}

TEST(TaskThread, EndsATaskStillRunningWhenItGoes) {
  bool ran = false;
  {
    // Leaving this scope destroys the thread without a wait.
    TaskThread thread;
    thread.start([&] {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
      ran = true;
    });
  }
  EXPECT_TRUE(ran);
}

}  // namespace
}  // namespace vandrel
