/*
 * Formats figures for the page and computes them from raw durations. exact_number is the base:
 * short_number rounds its text rather than the double, so both show the same digits. axis_number
 * goes its own way through fmt, and the optional overloads add only the "--" case.
 */
#include "stats/file/html/numbers.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "utils/comma_float.h"
#include "utils/time_stats.h"

namespace vandrel {
namespace {

// Rounds a plain decimal text ("-12.34567") to `decimals` places, half up on its digits.
std::string round_decimal_text(const std::string& text, size_t decimals) {
  // Text without a point, such as "inf", or with few enough decimals is returned as it stands.
  const size_t point = text.find('.');
  if (point == std::string::npos || text.size() - point - 1 <= decimals) return text;
  std::string digits = text.substr(0, point + 1 + decimals);
  const bool up = text[point + 1 + decimals] >= '5';
  if (up) {
    // Carry from the last digit towards the front, over the point.
    size_t i = digits.size();
    // For 9.9996 the kept "9.999" turns into "0.000" and gains a leading 1, giving "10.000"; a
    // minus sign gets the 1 after it.
    while (i > 0) {
      --i;
      if (digits[i] == '.') continue;
      if (digits[i] == '-') {
        digits.insert(i + 1, "1");
        break;
      }
      if (digits[i] != '9') {
        ++digits[i];
        break;
      }
      digits[i] = '0';
      if (i == 0) digits.insert(0, "1");
    }
  }
  while (digits.back() == '0') digits.pop_back();
  if (digits.back() == '.') digits.pop_back();
  // A tiny negative value can round to nothing, and its sign must go too.
  if (digits == "-0") digits = "0";
  return digits;
}

}  // namespace

std::string exact_number(double value) {
  std::string out;
  append_float_point(out, value);
  return out;
}

std::string short_number(double value) {
  return round_decimal_text(exact_number(value), 3);
}

std::string axis_number(double value) {
  // The negated test also catches NaN, for which log10 has no usable result.
  if (!(value > 0) || std::isinf(value)) return exact_number(value);
  const int magnitude = static_cast<int>(std::floor(std::log10(value)));
  // 12.34 has magnitude 1 and gets one decimal; 0.0004 has magnitude -4 and gets six, later
  // trimmed.
  const int decimals = std::max(0, 2 - magnitude);
  std::string text = fmt::format("{:.{}f}", value, decimals);
  if (text.find('.') != std::string::npos) {
    while (text.back() == '0') text.pop_back();
    if (text.back() == '.') text.pop_back();
  }
  return text;
}

std::string exact_number(const std::optional<double>& value) {
  return value ? exact_number(*value) : "--";
}

std::string short_number(const std::optional<double>& value) {
  return value ? short_number(*value) : "--";
}

DurationFigures duration_figures(const std::vector<int64_t>& micros) {
  DurationFigures f;
  f.count = micros.size();
  f.min = min_millis(micros);
  FigureScratch scratch;
  f.median = median_millis(micros, scratch);
  f.avg = avg_millis(micros);
  f.max = max_millis(micros);
  return f;
}

double fraction(int64_t failures, uint64_t calls) {
  return static_cast<double>(failures) / static_cast<double>(calls);
}

}  // namespace vandrel
