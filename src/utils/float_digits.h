// The text of doubles, for every place that prints one: the shortest decimal digits that read
// back to the value, laid out as the CSV reports (plain, optional decimal comma), the compact
// JSON text (exponent for very large and very small values) or error messages (plain, ".0"
// for whole numbers) want them.
#pragma once

#include <string>

namespace vandrel {

// value == digits × 10^exponent, for a finite value (its sign left out): digits without
// leading or trailing zeros, "0" for zero.
struct ShortestDigits {
  char digits[17];  // a double never needs more
  int count = 0;
  int exponent = 0;
};
ShortestDigits shortest_digits(double value);

// How the digits are written out. With n digits and m = n + exponent digits before the
// decimal point:
//  - exponent form (if asked for, when m > 16 or m <= -5): the first digit, the others after
//    a point, "e" and m - 1 (1e21, 1.5e-7);
//  - whole numbers: the digits and zeros (100), then a point and 0 if asked for (100.0);
//  - 0 < m: the digits with a point after the first m (2.5);
//  - else: 0, a point, -m zeros and the digits (0.0001).
// A minus sign goes before negative values and negative zero; NaN is "NaN", the infinities
// "inf" and "-inf".
struct FloatLayout {
  char point = '.';
  bool point_zero_when_whole = false;
  bool exponent_form = false;
};

// CSV reports: 100, 2.5, 0.0000001, 0, -0 (the decimal comma takes another point).
inline constexpr FloatLayout kCsvFloat{'.', false, false};
// Compact JSON text: 100.0, 2.5, 0.0001, 1e21, 1.5e-7, 0.0, -0.0.
inline constexpr FloatLayout kJsonFloat{'.', true, true};
// Error messages of the JSON reader: 100.0, 0.00000015, 18446744073709552000.0, -0.0.
inline constexpr FloatLayout kMessageFloat{'.', true, false};

void append_float_text(std::string& out, double value, const FloatLayout& layout);
std::string float_text(double value, const FloatLayout& layout);

}  // namespace vandrel
