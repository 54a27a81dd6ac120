#include "utils/bounded_queue.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

namespace vandrel {
namespace {

// A consumer waiting on the queue gets every entry in order: fewer than `wake_after` of them
// when the last is pushed with `wake_now`, and a producer held by a full queue goes on as the
// consumer takes entries (many more entries than the queue has room for).
TEST(BoundedQueue, WakesTheOtherSideForSeveralEntriesOrTheLastOne) {
  for (const int count : {1, 2, 3, 5, 1000}) {
    BoundedQueue<int> queue(8, 4);
    std::vector<int> taken;
    std::atomic<bool> done = false;
    std::thread consumer([&] {
      while (auto value = queue.pop()) {
        taken.push_back(*value);
        if (*value == count - 1) break;
      }
      done = true;
    });
    // (Most likely the consumer waits on the empty queue by now: the case that needs waking.)
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    for (int i = 0; i < count; ++i) ASSERT_TRUE(queue.push(int{i}, nullptr, i == count - 1));
    // A consumer left waiting is a failure, not a hang.
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done && std::chrono::steady_clock::now() < deadline) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    const bool woken = done;
    if (!woken) queue.close();
    consumer.join();
    ASSERT_TRUE(woken) << count << " entries: the consumer was not woken";
    ASSERT_EQ(taken.size(), static_cast<size_t>(count));
    for (int i = 0; i < count; ++i) EXPECT_EQ(taken[static_cast<size_t>(i)], i);
  }
}

// Closing wakes a consumer that waits with fewer entries than wake it, and a closed queue
// takes nothing more.
// A consumer that finds the queue empty does its other work first, then waits; one that
// finds an entry takes it at once.
TEST(BoundedQueue, EmptyQueueLetsTheConsumerWorkBeforeItWaits) {
  BoundedQueue<int> queue(4);
  int meanwhile = 0;
  ASSERT_TRUE(queue.push(1));
  EXPECT_EQ(queue.pop([&] { ++meanwhile; }), 1);
  EXPECT_EQ(meanwhile, 0);
  // (The work pushes the entry it then takes, as the producer would meanwhile.)
  EXPECT_EQ(queue.pop([&] {
    ++meanwhile;
    EXPECT_TRUE(queue.push(2));
  }),
            2);
  EXPECT_EQ(meanwhile, 1);
  queue.close();
  EXPECT_EQ(queue.pop([&] { ++meanwhile; }), std::nullopt);
  EXPECT_EQ(meanwhile, 1);  // (a closed queue waits for nothing)
}

TEST(BoundedQueue, ClosingWakesTheConsumer) {
  BoundedQueue<int> queue(8, 4);
  std::vector<int> taken;
  std::thread consumer([&] {
    while (auto value = queue.pop()) taken.push_back(*value);
  });
  ASSERT_TRUE(queue.push(7));
  queue.close();
  consumer.join();
  EXPECT_EQ(taken, std::vector<int>{7});
  EXPECT_FALSE(queue.push(8));
}

}  // namespace
}  // namespace vandrel
