// The text form of floating-point numbers in the CSV reports: shortest round-trip digits,
// plain positional notation, with the decimal comma when the process setting asks for it.
#pragma once

#include <string>

namespace vandrel {

// Shortest text that reads back to `value`, never with an exponent; NaN, inf, -inf, -0.
std::string format_float(double value);

// Appends format_float(value) to `out` (hot path of the CSV writer).
void append_float(std::string& out, double value);

// The same digits with a decimal point whatever the setting (the HTML page).
void append_float_point(std::string& out, double value);

// Fixed-point text with one decimal, half to even on the exact binary value, always with a
// decimal point (report lines of the statistics pipeline).
std::string format_one_decimal(double value);

}  // namespace vandrel
