#include "utils/comma_float.h"

#include <atomic>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <string_view>

namespace vandrel {
namespace {
// Read for every number of every report: an atomic flag, not a lock.
std::atomic<bool> g_comma_float{false};
}  // namespace

void set_comma_float(bool flag) {
  g_comma_float.store(flag, std::memory_order_relaxed);
}

bool comma_float() {
  return g_comma_float.load(std::memory_order_relaxed);
}

namespace {

void append_float_with(std::string& out, double value, char point) {
  if (std::isnan(value)) {
    out += "NaN";
    return;
  }
  if (std::isinf(value)) {
    out += value < 0 ? "-inf" : "inf";
    return;
  }
  if (std::signbit(value)) out.push_back('-');
  if (value == 0.0) {
    out.push_back('0');
    return;
  }
  // Shortest round-trip digits in scientific form (d.ddde±x), laid out positionally.
  char buf[40];
  const auto res =
      std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::scientific);
  const std::string_view text(buf, static_cast<size_t>(res.ptr - buf));
  const size_t e_pos = text.find('e');
  char digits[24];
  size_t n = 0;
  digits[n++] = text[0];
  for (size_t i = 2; i < e_pos; ++i) digits[n++] = text[i];
  int exp10 = 0;
  std::from_chars(text.data() + e_pos + (text[e_pos + 1] == '+' ? 2 : 1), text.data() + text.size(),
                  exp10);
  while (n > 1 && digits[n - 1] == '0') --n;
  // value == digits × 10^k
  const int k = exp10 - static_cast<int>(n - 1);
  const int before_point = static_cast<int>(n) + k;
  if (k >= 0) {
    out.append(digits, n);
    out.append(static_cast<size_t>(k), '0');
  } else if (before_point > 0) {
    out.append(digits, static_cast<size_t>(before_point));
    out.push_back(point);
    out.append(digits + before_point, n - static_cast<size_t>(before_point));
  } else {
    out.push_back('0');
    out.push_back(point);
    out.append(static_cast<size_t>(-before_point), '0');
    out.append(digits, n);
  }
}

}  // namespace

void append_float(std::string& out, double value) {
  append_float_with(out, value, comma_float() ? ',' : '.');
}

void append_float_point(std::string& out, double value) {
  append_float_with(out, value, '.');
}

std::string format_float(double value) {
  std::string out;
  append_float(out, value);
  return out;
}

std::string format_one_decimal(double value) {
  char buf[512];
  std::snprintf(buf, sizeof buf, "%.1f", value);
  return buf;
}

}  // namespace vandrel
