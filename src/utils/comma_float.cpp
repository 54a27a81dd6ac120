#include "utils/comma_float.h"

#include <cmath>
#include <cstdio>
#include <mutex>

#include "utils/float_digits.h"

namespace vandrel {
namespace {
std::mutex g_comma_mutex;
bool g_comma_float = false;
}  // namespace

void set_comma_float(bool flag) {
  std::lock_guard<std::mutex> lock(g_comma_mutex);
  g_comma_float = flag;
}

bool comma_float() {
  std::lock_guard<std::mutex> lock(g_comma_mutex);
  return g_comma_float;
}

void append_float(std::string& out, double value) {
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
  const char point = comma_float() ? ',' : '.';
  const ShortestDigits sd = shortest_digits(value);
  const int n = static_cast<int>(sd.digits.size());
  const int k = sd.exponent;
  if (k >= 0) {
    out += sd.digits;
    out.append(static_cast<size_t>(k), '0');
  } else if (n + k > 0) {
    out.append(sd.digits, 0, static_cast<size_t>(n + k));
    out.push_back(point);
    out.append(sd.digits, static_cast<size_t>(n + k));
  } else {
    out.push_back('0');
    out.push_back(point);
    out.append(static_cast<size_t>(-(n + k)), '0');
    out += sd.digits;
  }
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
