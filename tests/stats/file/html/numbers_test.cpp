/*
 * Checks how the page prints numbers in full, short and axis form, and how it derives duration
 * figures.
 */
#include "stats/file/html/numbers.h"

#include <gtest/gtest.h>

#include <limits>

#include "support/settings.h"
#include "utils/comma_float.h"

namespace vandrel {
namespace {

TEST(PageNumbers, CsvDigitsWithAPointWhateverTheCommaSetting) {
  // The comma setting lasts until this object leaves scope; exact_number ignores it and
  // format_float follows it.
  const testing_support::ScopedCommaFloat comma(true);
  EXPECT_EQ(exact_number(12.9695), "12.9695");
  EXPECT_EQ(exact_number(1.0 / 6.0), "0.16666666666666666");
  EXPECT_EQ(exact_number(std::optional<double>()), "--");
  EXPECT_EQ(format_float(12.9695), "12,9695");  // the CSV keeps its comma
}

TEST(PageNumbers, ShortFormRoundsHalfUpOnTheCsvDigits) {
  // Rounding is to three decimals and trailing zeros go: 9.9996 carries over to 10, and -0.0004
  // becomes 0 without a minus sign.
  const std::pair<double, const char*> cases[] = {
      {1.0 / 6.0, "0.167"},
      {2.6515, "2.652"},
      {9.9996, "10"},
      {-9.9996, "-10"},
      {0.0004, "0"},
      {-0.0004, "0"},
      {1.5, "1.5"},
      {3.0, "3"},
      {12.9695, "12.97"},
      {1234.56789, "1234.568"},
      {std::numeric_limits<double>::infinity(), "inf"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(short_number(value), text) << value;
}

TEST(PageNumbers, AxisLabelsKeepThreeSignificantDigits) {
  EXPECT_EQ(axis_number(0.0004), "0.0004");
  EXPECT_EQ(axis_number(0.01258925), "0.0126");
  EXPECT_EQ(axis_number(12.34), "12.3");
  // Digits before the point are kept beyond three, so this is 1235 and not 1230.
  EXPECT_EQ(axis_number(1234.6), "1235");
  EXPECT_EQ(axis_number(100), "100");
}

TEST(PageNumbers, DurationFiguresAreTheCsvOnes) {
  // Microseconds in, milliseconds out: the sorted middle values 2000 and 3000 give the median 2.5.
  const DurationFigures f = duration_figures({1000, 3000, 2000, 4000});
  EXPECT_EQ(f.count, 4u);
  EXPECT_EQ(f.min, 1.0);
  EXPECT_EQ(f.median, 2.5);
  EXPECT_EQ(f.avg, 2.5);
  EXPECT_EQ(f.max, 4.0);
  // Two durations give no median, although their mean would be 2.
  EXPECT_FALSE(duration_figures({1500, 2500}).median);
}

}  // namespace
}  // namespace vandrel
