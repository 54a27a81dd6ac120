#include "utils/call_times.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <limits>
#include <utility>
#include <vector>

namespace vandrel {
namespace {

constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
constexpr int64_t kMax = std::numeric_limits<int64_t>::max();

// (start, duration) pairs on both sides of the wide form (zigzag codes 2^32 - 2 and 2^32 - 1)
// and start changes that wrap.
const std::vector<std::pair<int64_t, int64_t>> kCalls = {
    {1'700'000'000'000'000, 250},
    {1'700'000'000'000'100, 0},
    {1'699'999'999'000'000, -1},
    {0, 127},
    {-1, 128},
    {kMax, kMin},
    {kMin, kMax},
    {kMax, -64},
    {63, 64},
    {64, 2'147'483'647},
    {65, -2'147'483'648},
    {66, 2'147'483'648},
    {int64_t{66} + 2'147'483'647, 1},
    {int64_t{66} + 2'147'483'647 - 2'147'483'648, 1},
    {1'700'000'123'456'789, 1 << 20},
    {-5'000'000'000'000, 3'000'000'000},
};

CallTimes times_of(const std::vector<std::pair<int64_t, int64_t>>& calls) {
  CallTimes times;
  for (const auto& [start, duration] : calls) times.add(start, duration);
  return times;
}

TEST(CallTimes, GivesBackEveryValueInOrder) {
  const CallTimes times = times_of(kCalls);
  ASSERT_EQ(times.size(), kCalls.size());
  std::vector<int64_t> starts;
  std::vector<int64_t> durations;
  times.unpack(starts, durations);
  std::vector<std::pair<int64_t, int64_t>> visited;
  times.for_each([&](int64_t start, int64_t duration) { visited.emplace_back(start, duration); });
  EXPECT_EQ(visited, kCalls);
  EXPECT_EQ(times.starts(), starts);
  EXPECT_EQ(times.durations(), durations);
  for (size_t i = 0; i < kCalls.size(); ++i) {
    EXPECT_EQ(starts[i], kCalls[i].first) << i;
    EXPECT_EQ(durations[i], kCalls[i].second) << i;
  }
}

TEST(CallTimes, AppendIsAddingOneByOne) {
  for (size_t cut = 0; cut <= kCalls.size(); ++cut) {
    const std::vector<std::pair<int64_t, int64_t>> head(kCalls.begin(), kCalls.begin() + cut);
    const std::vector<std::pair<int64_t, int64_t>> tail(kCalls.begin() + cut, kCalls.end());
    CallTimes joined = times_of(head);
    joined.append(times_of(tail));
    EXPECT_EQ(joined, times_of(kCalls)) << cut;
    // Adding after an append goes on from the appended calls.
    joined.add(12, 34);
    CallTimes all = times_of(kCalls);
    all.add(12, 34);
    EXPECT_EQ(joined, all) << cut;
  }
}

// Enough calls for many blocks, wide ones among them, so that calls fall at every place of a
// block's end; a list built by appending holds its calls in other blocks and is still equal.
TEST(CallTimes, LongListsKeepEveryCallAcrossBlocks) {
  std::vector<std::pair<int64_t, int64_t>> calls;
  int64_t start = 1'700'000'000'000'000;
  for (int i = 0; i < 70'000; ++i) {
    start += i % 7 == 3 ? int64_t{5'000'000'000} : i % 100;  // some starts far apart
    calls.emplace_back(start, i % 11 == 5 ? kMax - i : i);   // some durations wide
  }
  const CallTimes times = times_of(calls);
  ASSERT_EQ(times.size(), calls.size());
  std::vector<std::pair<int64_t, int64_t>> visited;
  times.for_each([&](int64_t s, int64_t d) { visited.emplace_back(s, d); });
  EXPECT_EQ(visited, calls);

  const size_t cut = 12'345;
  CallTimes joined = times_of({calls.begin(), calls.begin() + cut});
  joined.append(times_of({calls.begin() + cut, calls.end()}));
  EXPECT_EQ(joined, times);
  CallTimes copy;
  copy = joined;
  EXPECT_EQ(copy, times);
  copy.add(1, 2);
  EXPECT_NE(copy, times);
  joined.append(joined);
  EXPECT_EQ(joined.size(), 2 * calls.size());

  // A list moved from is empty and takes calls again on its own.
  CallTimes moved = std::move(copy);
  EXPECT_EQ(copy.size(), 0u);  // NOLINT(bugprone-use-after-move)
  copy.add(5, 6);
  EXPECT_EQ(copy, times_of({{5, 6}}));
  copy = std::move(moved);
  EXPECT_EQ(copy.size(), calls.size() + 1);
  EXPECT_EQ(moved.size(), 0u);  // NOLINT(bugprone-use-after-move)
}

// The first calls sit inside the list itself: a move takes them along whether or not the list
// has blocks beyond them, and leaves the one moved from empty and usable.
TEST(CallTimes, MovesKeepCallsInsideTheListAndInBlocks) {
  for (const int n : {0, 1, 4, 5, 9, 40}) {
    std::vector<std::pair<int64_t, int64_t>> calls;
    for (int i = 0; i < n; ++i) calls.emplace_back(1000 * i, i == 2 ? int64_t{1} << 40 : i);
    CallTimes from = times_of(calls);
    CallTimes moved(std::move(from));
    EXPECT_EQ(moved, times_of(calls)) << n;
    from.add(7, 8);  // NOLINT(bugprone-use-after-move)
    EXPECT_EQ(from, times_of({{7, 8}})) << n;
    CallTimes assigned = times_of({{1, 2}, {3, 4}, {5, 6}, {7, 8}, {9, 10}});
    assigned = std::move(moved);
    moved.add(3, 4);  // NOLINT(bugprone-use-after-move)
    assigned.add(5'000, 6);
    calls.emplace_back(5'000, 6);
    EXPECT_EQ(assigned, times_of(calls)) << n;
    EXPECT_EQ(moved, times_of({{3, 4}})) << n;
  }
}

TEST(CallTimes, EmptyListUnpacksToNothing) {
  const CallTimes times;
  std::vector<int64_t> starts{1};
  std::vector<int64_t> durations{2};
  times.unpack(starts, durations);
  EXPECT_TRUE(times.empty());
  EXPECT_TRUE(starts.empty());
  EXPECT_TRUE(durations.empty());
}

}  // namespace
}  // namespace vandrel
