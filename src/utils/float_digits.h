// Shortest round-trip decimal digits of a double, the common ground of every place that
// prints floating-point numbers (CSV numbers, compact JSON text, diagnostics).
#pragma once

#include <string>

namespace vandrel {

// value == digits × 10^exponent (digits without sign and without leading zeros);
// only for finite, non-zero values.
struct ShortestDigits {
  std::string digits;
  int exponent = 0;
};
ShortestDigits shortest_digits(double value);

// Compact JSON text of a double: 100.0, 2.5, 0.0001, 1e21, 1.5e-7, 0.0, -0.0.
std::string double_to_json_text(double value);

}  // namespace vandrel
