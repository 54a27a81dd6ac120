#include "utils/comma_float.h"

#include <atomic>
#include <cstdio>

#include "utils/float_digits.h"

namespace vandrel {
namespace {
// Read for every number of every report: an atomic flag, not a lock.
std::atomic<bool> g_comma_float{false};

constexpr FloatLayout kCsvCommaFloat{',', kCsvFloat.point_zero_when_whole, kCsvFloat.exponent_form};
}  // namespace

void set_comma_float(bool flag) {
  g_comma_float.store(flag, std::memory_order_relaxed);
}

bool comma_float() {
  return g_comma_float.load(std::memory_order_relaxed);
}

void append_float(std::string& out, double value) {
  append_float_text(out, value, comma_float() ? kCsvCommaFloat : kCsvFloat);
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
