// Duration statistics of a list of call durations (microseconds), in milliseconds: minimum,
// average, maximum and median, as the CSV reports print them.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

namespace vandrel {

// Fatal error "Not an integer" on an empty list.
double min_millis(const std::vector<int64_t>& durations);
// Fatal error "Not an integer" on an empty list.
double max_millis(const std::vector<int64_t>& durations);
// Integer (wrapping) sum over n * 1000.0.
double avg_millis(const std::vector<int64_t>& durations);
// No median for fewer than three values; two middle values are averaged.
std::optional<double> median_millis(const std::vector<int64_t>& durations);

}  // namespace vandrel
