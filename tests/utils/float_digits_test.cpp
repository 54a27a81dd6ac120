/*
 * Checks how a double is laid out as text for CSV, JSON and messages. The three layouts share the
 * shortest digits that read back as the same double. They differ in whether a whole number ends in
 * ".0" and in whether very large or small values take an exponent, which only JSON does here.
 */
#include "utils/float_digits.h"

#include <gtest/gtest.h>

#include <limits>

namespace vandrel {
namespace {

TEST(FloatText, LayoutsOfTheShortestDigits) {
  constexpr double kNaN = std::numeric_limits<double>::quiet_NaN();
  constexpr double kInf = std::numeric_limits<double>::infinity();
  struct Case {
    double value;
    const char* csv;
    const char* json;
    const char* message;
  };
  const Case cases[] = {
      {1.0, "1", "1.0", "1.0"},
      {100.0, "100", "100.0", "100.0"},
      {2.5, "2.5", "2.5", "2.5"},
      {-2.5, "-2.5", "-2.5", "-2.5"},
      {0.0, "0", "0.0", "0.0"},
      {-0.0, "-0", "-0.0", "-0.0"},
      {0.1 + 0.2, "0.30000000000000004", "0.30000000000000004", "0.30000000000000004"},
      {123456789.125, "123456789.125", "123456789.125", "123456789.125"},
      // Sixteen digits before the point stay positional in JSON, seventeen do not.
      {1234567890123456.0, "1234567890123456", "1234567890123456.0", "1234567890123456.0"},
      {1e16, "10000000000000000", "1e16", "10000000000000000.0"},
      {12345678901234567e4, "123456789012345670000", "1.2345678901234567e20",
       "123456789012345670000.0"},
      {1e21, "1000000000000000000000", "1e21", "1000000000000000000000.0"},
      {-1.5e300, nullptr, "-1.5e300", nullptr},
      // Four zeros after the point stay positional in JSON, five do not.
      {0.0001, "0.0001", "0.0001", "0.0001"},
      {0.00001234, "0.00001234", "0.00001234", "0.00001234"},
      {1.5e-7, "0.00000015", "1.5e-7", "0.00000015"},
      {-1e-6, "-0.000001", "-1e-6", "-0.000001"},
      {5e-324, nullptr, "5e-324", nullptr},
      {std::numeric_limits<double>::max(), nullptr, "1.7976931348623157e308", nullptr},
      {kNaN, "NaN", "NaN", "NaN"},
      {kInf, "inf", "inf", "inf"},
      {-kInf, "-inf", "-inf", "-inf"},
  };
  for (const Case& c : cases) {
    // The JSON text is present in every row, so it is checked without a condition and also names
    // the row when another layout fails. Comparing texts lets NaN be tested like the rest, though
    // it is unequal to itself.
    EXPECT_EQ(float_text(c.value, kJsonFloat), c.json);
    // A null skips a positional form that would run to hundreds of digits.
    if (c.csv != nullptr) {
      EXPECT_EQ(float_text(c.value, kCsvFloat), c.csv) << c.json;
    }
    if (c.message != nullptr) {
      EXPECT_EQ(float_text(c.value, kMessageFloat), c.message) << c.json;
    }
  }
  // The positional forms of the extremes: every digit written out.
  const std::string tiny = float_text(-5e-324, kMessageFloat);
  // The 5 stands at the 324th place after the point, behind 323 zeros.
  EXPECT_EQ(tiny, "-0." + std::string(323, '0') + "5");
  const std::string huge = float_text(std::numeric_limits<double>::max(), kCsvFloat);
  // A value near 1.8e308 has 309 digits before the point: 17 significant ones and 292 zeros.
  EXPECT_EQ(huge, "17976931348623157" + std::string(292, '0'));

  // Appending keeps what the string already holds, so "0,5" and "3,0" follow "x=" with nothing
  // between them.
  std::string out = "x=";
  append_float_text(out, 0.5, FloatLayout{',', true, true});
  append_float_text(out, 3.0, FloatLayout{',', true, true});
  EXPECT_EQ(out, "x=0,53,0");
}

}  // namespace
}  // namespace vandrel
