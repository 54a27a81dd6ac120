/*
 * Pins exact figures computed from int64 microseconds: minimum, average, maximum and median in
 * milliseconds, and a rate of starts per second. A list too short for a median or rate gives no
 * value, while an empty list for the minimum or maximum, or a negative outlier count, is fatal.
 * The two helpers pass a fresh FigureScratch on each call; one test shares a scratch between
 * lists.
 */
#include "utils/time_stats.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>

#include "support/fatal_message.h"
#include "support/settings.h"
#include "utils/rate.h"

namespace vandrel {
namespace {

using testing_support::fatal_message;
using List = std::vector<int64_t>;

std::optional<double> median(const List& durations) {
  FigureScratch scratch;
  return median_millis(durations, scratch);
}
std::optional<double> rate(const List& starts, int32_t num_outliers) {
  FigureScratch scratch;
  return calc_rate(starts, num_outliers, scratch);
}

TEST(TimeStats, MinAvgMaxMedian) {
  const List two = {1500, 2500};
  EXPECT_EQ(min_millis(two), 1.5);
  EXPECT_EQ(max_millis(two), 2.5);
  EXPECT_EQ(avg_millis(two), 2.0);
  EXPECT_FALSE(median(two).has_value());

  EXPECT_EQ(median({1000, 3000, 2000}), 2.0);
  EXPECT_EQ(median({4000, 1000, 3000, 2000}), 2.5);
  // Sorted, this is 1, 2, 3, 5, 7, 9; an even count averages the middle pair, giving 0.004.
  EXPECT_EQ(median({7, 1, 5, 3, 9, 2}), (3 + 5) / 1000.0 * 0.5);
  EXPECT_EQ(min_millis(List{-5, 3}), -0.005);
}

TEST(TimeStats, SumsWrapAround) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  // max + 1 wraps to min.
  EXPECT_EQ(avg_millis(List{big, 1}),
            static_cast<double>(std::numeric_limits<int64_t>::min()) / 2000.0);
  // The middle pair is 1 and max; their sum wraps to min before it is halved, so the median is
  // negative.
  EXPECT_EQ(
      median({big, big, 0, 1}),
      static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(big) + 1)) / 1000.0 * 0.5);
}

TEST(TimeStats, EmptyListIsFatal) {
  EXPECT_EQ(fatal_message([] { min_millis(List{}); }), "Not an integer");
  EXPECT_EQ(fatal_message([] { max_millis(List{}); }), "Not an integer");
}

// One scratch serves a whole report: what a long list leaves in it changes no later figure.
TEST(TimeStats, ScratchReusedFromListToList) {
  FigureScratch scratch;
  List long_list;
  // 37 and 100 share no factor, so this yields 0 to 99 ms once each, out of order: median 49.5,
  // gaps of 1 ms once sorted.
  for (int64_t i = 0; i < 100; ++i) long_list.push_back((i * 37) % 100 * 1000);
  EXPECT_EQ(median_millis(long_list, scratch), 49.5);
  EXPECT_EQ(calc_rate(long_list, 0, scratch), 1000.0);
  const List short_list = {3000, 1000, 2000};
  EXPECT_EQ(median_millis(short_list, scratch), 2.0);
  List starts;
  for (int64_t i = 0; i < 12; ++i) starts.push_back(i * 100'000);
  EXPECT_EQ(calc_rate(starts, 0, scratch), 10.0);
  EXPECT_EQ(median_millis(short_list, scratch), 2.0);
}

List evenly_spaced(int count, int64_t step) {
  List t;
  for (int i = 0; i < count; ++i) t.push_back(1'700'000'000'000'000 + i * step);
  return t;
}

TEST(Rate, ExamplesAndOutliers) {
  EXPECT_EQ(rate(evenly_spaced(12, 100'000), 0), 10.0);
  // Twelve starts leave 11 gaps, enough for a rate. Eleven starts, or twelve with one outlier
  // dropped, leave 10 and give none.
  EXPECT_FALSE(rate(evenly_spaced(11, 100'000), 0).has_value());
  EXPECT_FALSE(rate(evenly_spaced(12, 100'000), 1).has_value());

  List with_outlier = evenly_spaced(12, 100'000);
  // Adds a 60 s gap after 11 gaps of 0.1 s; dropping that one gap restores 10 per second.
  with_outlier.push_back(with_outlier.back() + 60'000'000);
  EXPECT_EQ(rate(with_outlier, 1), 10.0);
  EXPECT_NE(rate(with_outlier, 0), 10.0);

  List shuffled = with_outlier;
  std::swap(shuffled[0], shuffled[12]);
  std::swap(shuffled[3], shuffled[7]);
  EXPECT_EQ(rate(shuffled, 1), rate(with_outlier, 1));
}

TEST(Rate, AnyOrderOfTheSameStartsGivesTheSameRate) {
  // Uneven gaps, so that the outliers dropped depend on the order being sorted right; lists
  // short and long, over hours and over most of the 64-bit range.
  for (const auto& [n, step] : std::vector<std::pair<int, int64_t>>{
           {300, 1000}, {3000, 1000}, {3000, 1'000'000}, {5000, 3'000'000'000'000'000}}) {
    List sorted;
    int64_t t = n > 4000 ? -7'000'000'000'000'000'000 : -5'000'000;
    for (int i = 0; i < n; ++i) {
      // No increment is negative, so the list is built already sorted.
      t += i % 5 == 0 ? 1 : (i * 7919) % step + (i % 17 == 0 ? step / 25 : 0);
      sorted.push_back(t);
    }
    sorted.insert(sorted.begin() + 100, 10, sorted[100]);  // equal starts
    List blocks = sorted;  // sorted blocks in another order, as files read in any order
    // Each pass moves the first 77 starts to the end of a prefix that grows by 200; a tail shorter
    // than 200 stays in place.
    for (size_t at = 0; at + 200 <= blocks.size(); at += 200) {
      std::rotate(blocks.begin(), blocks.begin() + 77, blocks.begin() + at + 200);
    }
    List reversed(sorted.rbegin(), sorted.rend());
    List shuffled = sorted;
    std::mt19937_64 random(7);
    std::shuffle(shuffled.begin(), shuffled.end(), random);
    for (int32_t outliers : {0, 5, 40}) {
      const auto expected = rate(sorted, outliers);
      ASSERT_TRUE(expected.has_value());
      for (const List* starts : {&blocks, &reversed, &shuffled}) {
        // The doubles must match exactly, so input order may not even change the rounding.
        EXPECT_EQ(rate(*starts, outliers), expected) << n << " " << outliers;
      }
    }
  }
}

TEST(Rate, AllEqualStartsGiveInfinity) {
  // Twelve copies of 42: enough starts for a rate, but no time between them, so the result is
  // infinity and not an empty optional.
  const auto all_equal = rate(List(12, 42), 0);
  ASSERT_TRUE(all_equal.has_value());
  EXPECT_TRUE(std::isinf(*all_equal));
  const testing_support::ScopedCommaFloat point(false);
  EXPECT_EQ(format_float(*all_equal), "inf");
}

TEST(Rate, NegativeOutliersAreFatal) {
  EXPECT_EQ(fatal_message([] { rate(evenly_spaced(20, 1), -1); }),
            "assertion failed: num_outliers >= 0");
}

}  // namespace
}  // namespace vandrel
