#include "utils/comma_float.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "support/settings.h"

namespace vandrel {
namespace {

using testing_support::ScopedCommaFloat;

TEST(FormatFloat, ShortestPositionalForms) {
  const ScopedCommaFloat point(false);
  const std::pair<double, const char*> cases[] = {
      {1.0, "1"},
      {0.25, "0.25"},
      {1e21, "1000000000000000000000"},
      {1e-7, "0.0000001"},
      {-0.0, "-0"},
      {0.0, "0"},
      {std::numeric_limits<double>::quiet_NaN(), "NaN"},
      {std::numeric_limits<double>::infinity(), "inf"},
      {-std::numeric_limits<double>::infinity(), "-inf"},
      {1234.5, "1234.5"},
      {-2.5, "-2.5"},
      {0.1 + 0.2, "0.30000000000000004"},
      {3.0, "3"},
      {123456789.125, "123456789.125"},
  };
  for (const auto& [value, text] : cases) EXPECT_EQ(format_float(value), text) << value;
}

TEST(FormatFloat, DecimalComma) {
  const ScopedCommaFloat comma(true);
  EXPECT_EQ(format_float(1234.5), "1234,5");
  EXPECT_EQ(format_float(3.0), "3");
  EXPECT_EQ(format_float(1e-7), "0,0000001");
}

TEST(FormatOneDecimal, HalfToEvenOnExactValue) {
  EXPECT_EQ(format_one_decimal(100.0 / 3.0), "33.3");
  EXPECT_EQ(format_one_decimal(2.5), "2.5");
  EXPECT_EQ(format_one_decimal(1.0), "1.0");
  EXPECT_EQ(format_one_decimal(0.25), "0.2");
  EXPECT_EQ(format_one_decimal(0.35), "0.3");  // 0.35 is just below in binary
  EXPECT_EQ(format_one_decimal(0.0), "0.0");
}

}  // namespace
}  // namespace vandrel
