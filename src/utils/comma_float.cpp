/*
 * Chooses the layout of a double's text and leaves the digits to append_float_text. The comma
 * layout differs from kCsvFloat in the point alone.
 */
#include "utils/comma_float.h"

#include <cstdio>

#include "utils/float_digits.h"
#include "utils/process_settings.h"

namespace vandrel {
namespace {
constexpr FloatLayout kCsvCommaFloat{',', kCsvFloat.point_zero_when_whole, kCsvFloat.exponent_form};
}  // namespace

void append_float(std::string& out, double value) {
  append_float_text(out, value, comma_float() ? kCsvCommaFloat : kCsvFloat);
}

void append_float_point(std::string& out, double value) {
  append_float_text(out, value, kCsvFloat);
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string format_one_decimal(double value) {
  // The largest double takes a sign, 309 digits, ".0" and the closing NUL, 313 bytes in all.
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

}  // namespace vandrel
