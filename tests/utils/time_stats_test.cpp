#include "utils/time_stats.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "utils/comma_float.h"
#include "utils/fatal.h"
#include "utils/rate.h"

namespace vandrel {
namespace {

TEST(TimeStats, MinAvgMaxMedian) {
  const std::vector<int64_t> two = {1500, 2500};
  EXPECT_EQ(min_millis(two), 1.5);
  EXPECT_EQ(max_millis(two), 2.5);
  EXPECT_EQ(avg_millis(two), 2.0);
  EXPECT_FALSE(median_millis(two).has_value());

  EXPECT_EQ(median_millis({1000, 3000, 2000}), 2.0);
  EXPECT_EQ(median_millis({4000, 1000, 3000, 2000}), 2.5);
  EXPECT_EQ(median_millis({7, 1, 5, 3, 9, 2}), (3 + 5) / 1000.0 * 0.5);
  EXPECT_EQ(min_millis({-5, 3}), -0.005);
}

TEST(TimeStats, SumsWrapAround) {
  const int64_t big = std::numeric_limits<int64_t>::max();
  // max + 1 wraps to min.
  EXPECT_EQ(avg_millis({big, 1}),
            static_cast<double>(std::numeric_limits<int64_t>::min()) / 2000.0);
  EXPECT_EQ(
      median_millis({big, big, 0, 1}),
      static_cast<double>(static_cast<int64_t>(static_cast<uint64_t>(big) + 1)) / 1000.0 * 0.5);
}

TEST(TimeStats, EmptyListIsFatal) {
  try {
    min_millis({});
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Not an integer");
  }
}

std::vector<int64_t> evenly_spaced(int count, int64_t step) {
  std::vector<int64_t> t;
  for (int i = 0; i < count; ++i) t.push_back(1'700'000'000'000'000 + i * step);
  return t;
}

TEST(Rate, ExamplesAndOutliers) {
  EXPECT_EQ(calc_rate(evenly_spaced(12, 100'000), 0), 10.0);
  EXPECT_FALSE(calc_rate(evenly_spaced(11, 100'000), 0).has_value());
  EXPECT_FALSE(calc_rate(evenly_spaced(12, 100'000), 1).has_value());

  std::vector<int64_t> with_outlier = evenly_spaced(12, 100'000);
  with_outlier.push_back(with_outlier.back() + 60'000'000);
  EXPECT_EQ(calc_rate(with_outlier, 1), 10.0);
  EXPECT_NE(calc_rate(with_outlier, 0), 10.0);

  std::vector<int64_t> shuffled = with_outlier;
  std::swap(shuffled[0], shuffled[12]);
  std::swap(shuffled[3], shuffled[7]);
  EXPECT_EQ(calc_rate(shuffled, 1), calc_rate(with_outlier, 1));
}

TEST(Rate, AllEqualStartsGiveInfinity) {
  const auto rate = calc_rate(std::vector<int64_t>(12, 42), 0);
  ASSERT_TRUE(rate.has_value());
  EXPECT_TRUE(std::isinf(*rate));
  set_comma_float(false);
  EXPECT_EQ(format_float(*rate), "inf");
}

TEST(Rate, NegativeOutliersAreFatal) {
  try {
    calc_rate(evenly_spaced(20, 1), -1);
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "assertion failed: num_outliers >= 0");
  }
}

}  // namespace
}  // namespace vandrel
