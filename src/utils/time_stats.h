// Duration statistics of a list of call durations (microseconds), in milliseconds: minimum,
// average, maximum and median, as the CSV reports print them.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace vandrel {

// Buffers that the figures of a list are sorted in, kept by the caller from one list to the
// next (a report asks for many of them).
struct FigureScratch {
  std::vector<int64_t> sorted;
  std::vector<int64_t> gaps;
  std::vector<int64_t> starts;     // of a list of calls, unpacked
  std::vector<int64_t> durations;  // of a list of calls, unpacked
};

// Fatal error "Not an integer" on an empty list.
double min_millis(std::span<const int64_t> durations);
// Fatal error "Not an integer" on an empty list.
double max_millis(std::span<const int64_t> durations);
// Integer (wrapping) sum over n * 1000.0.
double avg_millis(std::span<const int64_t> durations);
// No median for fewer than three values; two middle values are averaged.
std::optional<double> median_millis(std::span<const int64_t> durations, FigureScratch& scratch);
// The same of a list that may be reordered (no copy is made).
std::optional<double> median_millis_reordering(std::vector<int64_t>& durations);

}  // namespace vandrel
