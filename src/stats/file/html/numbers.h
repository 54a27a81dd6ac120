// Number texts of the HTML page. Figures come from the program's own statistics routines and
// are written with the CSV's own digits (a decimal point instead of the comma), so that every
// figure on the page reads as in Stats/cummulative_trace_stats.csv; long fractions are cut to
// three decimals, rounded on those digits.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vandrel {

// The CSV digits of a float with a decimal point: 12.9695, 0.16666666666666666, inf.
std::string exact_number(double value);
// At most three decimals, rounded half up on the CSV digits, trailing zeros dropped:
// 0.16666666666666666 -> 0.167, 2.6515 -> 2.652, 9.9996 -> 10.
std::string short_number(double value);
// An axis or legend label: three significant digits, no exponent, trailing zeros dropped
// (0.0004, 12.3, 1235).
std::string axis_number(double value);
// "--" for a missing value, as in the CSV.
std::string exact_number(const std::optional<double>& value);
std::string short_number(const std::optional<double>& value);

// The duration figures of a list of durations (microseconds), in milliseconds, computed by
// the routines behind the CSV columns Min_millis, Median_millis, Avg_millis and Max_millis.
struct DurationFigures {
  uint64_t count = 0;
  double min = 0;
  std::optional<double> median;
  double avg = 0;
  double max = 0;
};
// Only for a non-empty list.
DurationFigures duration_figures(const std::vector<int64_t>& micros);

// A failure fraction as the CSV computes it: failures (as float) / calls (as float).
double fraction(int64_t failures, uint64_t calls);

}  // namespace vandrel
