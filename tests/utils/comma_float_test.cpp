/*
 * Checks the text of floats, both with the process-wide decimal comma on or off and rounded to one
 * decimal.
 */
#include "utils/comma_float.h"

#include <gtest/gtest.h>

#include "support/settings.h"

namespace vandrel {
namespace {

using testing_support::ScopedCommaFloat;

TEST(FormatFloat, DecimalComma) {
  const ScopedCommaFloat comma(true);
  EXPECT_EQ(format_float(1234.5), "1234,5");
  EXPECT_EQ(format_float(3.0), "3");
  EXPECT_EQ(format_float(1e-7), "0,0000001");
  // The guard still restores the setting from before the test.
  set_comma_float(false);
  EXPECT_EQ(format_float(1234.5), "1234.5");
}

TEST(FormatOneDecimal, HalfToEvenOnExactValue) {
  EXPECT_EQ(format_one_decimal(100.0 / 3.0), "33.3");
  EXPECT_EQ(format_one_decimal(2.5), "2.5");
  EXPECT_EQ(format_one_decimal(1.0), "1.0");
  // 0.25 is exact in binary, a true tie, so the even digit 2 wins.
  EXPECT_EQ(format_one_decimal(0.25), "0.2");
  EXPECT_EQ(format_one_decimal(0.35), "0.3");  // 0.35 is just below in binary
  EXPECT_EQ(format_one_decimal(0.0), "0.0");
}

}  // namespace
}  // namespace vandrel
