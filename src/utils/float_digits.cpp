#include "utils/float_digits.h"

#include <charconv>
#include <cmath>
#include <cstring>

namespace vandrel {
namespace {

// Longest text of a layout: shortest digits never reach below 10^-324, so the positional
// form of a tiny value is at most "-0." and 324 zeros and digits; that of the largest value
// is 309 digits and ".0".
constexpr size_t kMaxFloatText = 352;

}  // namespace

ShortestDigits shortest_digits(double value) {
  // The shortest round-trip text in scientific form: d[.ddd]e±xx.
  char text[40];
  const char* end =
      std::to_chars(text, text + sizeof text, std::fabs(value), std::chars_format::scientific).ptr;
  ShortestDigits sd;
  sd.digits[0] = text[0];
  int count = 1;
  const char* p = text + 1;
  if (*p == '.') {
    const char* fraction = ++p;
    while (*p != 'e') ++p;
    // At most 16 digits follow the point: one copy of fixed size takes them all.
    std::memcpy(sd.digits + 1, fraction, 16);
    count += static_cast<int>(p - fraction);
  }
  ++p;  // 'e'
  const bool negative = *p++ == '-';
  int exp10 = 0;
  for (; p < end; ++p) exp10 = exp10 * 10 + (*p - '0');
  if (negative) exp10 = -exp10;
  while (count > 1 && sd.digits[count - 1] == '0') --count;
  sd.count = count;
  // One digit stands before the point of the scientific form.
  sd.exponent = exp10 - (count - 1);
  return sd;
}

void append_float_text(std::string& out, double value, const FloatLayout& layout) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  const ShortestDigits sd = shortest_digits(value);
  const int n = sd.count;
  const int m = n + sd.exponent;  // digits before the point
  // Digits are copied 17 at a time (fixed size, no call), and the position moves by the
  // number that counts: the text has room behind its longest form.
  char text[kMaxFloatText + sizeof sd.digits];
  char* p = text;
  if (std::signbit(value)) *p++ = '-';
  if (layout.exponent_form && (m > 16 || m <= -5)) {
    *p++ = sd.digits[0];
    if (n > 1) {
      *p++ = layout.point;
      std::memcpy(p, sd.digits + 1, sizeof sd.digits - 1);
      p += n - 1;
    }
    *p++ = 'e';
    p = std::to_chars(p, text + sizeof text, m - 1).ptr;
  } else if (sd.exponent >= 0) {
    std::memcpy(p, sd.digits, sizeof sd.digits);
    p += n;
    std::memset(p, '0', static_cast<size_t>(sd.exponent));
    p += sd.exponent;
    if (layout.point_zero_when_whole) {
      *p++ = layout.point;
      *p++ = '0';
    }
  } else if (m > 0) {
    // All digits, then those after the point move one place on (at most 16 of them).
    std::memcpy(p, sd.digits, sizeof sd.digits);
    std::memmove(p + m + 1, p + m, sizeof sd.digits - 1);
    p[m] = layout.point;
    p += n + 1;
  } else {
    *p++ = '0';
    *p++ = layout.point;
    std::memset(p, '0', static_cast<size_t>(-m));
    p += -m;
    std::memcpy(p, sd.digits, sizeof sd.digits);
    p += n;
  }
  out.append(text, static_cast<size_t>(p - text));
}

std::string float_text(double value, const FloatLayout& layout) {
  std::string out;
  append_float_text(out, value, layout);
  return out;
}

}  // namespace vandrel
