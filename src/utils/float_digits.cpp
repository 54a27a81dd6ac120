#include "utils/float_digits.h"

#include <charconv>
#include <cmath>
#include <cstdlib>

namespace vandrel {

ShortestDigits shortest_digits(double value) {
  char buf[64];
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  // text looks like d[.ddd]e[+-]xx
  const size_t e_pos = text.find('e');
  ShortestDigits out;
  std::string_view mantissa = text.substr(0, e_pos);
  int exp10 = std::atoi(std::string(text.substr(e_pos + 1)).c_str());
  out.digits.push_back(mantissa[0]);
  if (mantissa.size() > 2) out.digits.append(mantissa.substr(2));
  // Scientific form has one digit before the point.
  out.exponent = exp10 - static_cast<int>(out.digits.size() - 1);
  while (out.digits.size() > 1 && out.digits.back() == '0') {
    out.digits.pop_back();
    ++out.exponent;
  }
  return out;
}

std::string double_to_json_text(double value) {
  if (value == 0.0) return std::signbit(value) ? "-0.0" : "0.0";
  if (std::isnan(value)) return "NaN";
  if (std::isinf(value)) return value < 0 ? "-inf" : "inf";
  const ShortestDigits sd = shortest_digits(value);
  const int n = static_cast<int>(sd.digits.size());
  const int k = sd.exponent;
  const int m = n + k;
  std::string out;
  if (value < 0) out.push_back('-');
  if (k >= 0 && m <= 16) {
    out += sd.digits;
    out.append(static_cast<size_t>(k), '0');
    out += ".0";
  } else if (m > 0 && m <= 16) {
    out.append(sd.digits, 0, static_cast<size_t>(m));
    out.push_back('.');
    out.append(sd.digits, static_cast<size_t>(m));
  } else if (m > -5 && m <= 0) {
    out += "0.";
    out.append(static_cast<size_t>(-m), '0');
    out += sd.digits;
  } else {
    out.push_back(sd.digits[0]);
    if (n > 1) {
      out.push_back('.');
      out.append(sd.digits, 1);
    }
    out.push_back('e');
    out += std::to_string(m - 1);
  }
  return out;
}

}  // namespace vandrel
