/*
 * Works out each figure on whole microseconds and turns it into milliseconds as a double at the
 * end.
 */
#include "utils/time_stats.h"

#include <algorithm>

#include "utils/fatal.h"

namespace vandrel {

double min_millis(std::span<const int64_t> durations) {
  if (durations.empty()) fatal("Not an integer");
  return static_cast<double>(*std::min_element(durations.begin(), durations.end())) / 1000.0;
}

double max_millis(std::span<const int64_t> durations) {
  if (durations.empty()) fatal("Not an integer");
  return static_cast<double>(*std::max_element(durations.begin(), durations.end())) / 1000.0;
}

// An empty list is no fatal error here: 0.0 / 0.0 gives NaN.
double avg_millis(std::span<const int64_t> durations) {
  uint64_t sum = 0;  // wraps like two's-complement 64-bit arithmetic
  for (int64_t d : durations) sum += static_cast<uint64_t>(d);
  return static_cast<double>(static_cast<int64_t>(sum)) /
         (static_cast<double>(durations.size()) * 1000.0);
}

std::optional<double> median_millis(std::span<const int64_t> durations, FigureScratch& scratch) {
  // Checked before the copy, so a list too short costs none.
  if (durations.size() < 3) return std::nullopt;
  scratch.sorted.assign(durations.begin(), durations.end());
  return median_millis_reordering(scratch.sorted);
}

std::optional<double> median_millis_reordering(std::vector<int64_t>& sorted) {
  const size_t n = sorted.size();
  if (n < 3) return std::nullopt;
  // Only the middle element(s) matter: partial selection instead of a full sort.
  const auto mid = sorted.begin() + static_cast<std::ptrdiff_t>(n / 2);
  // Afterwards nothing before mid is greater than *mid, so the largest value there is the lower
  // middle one. For 1000, 4000, 2000, 3000, *mid is 3000 and lower 2000, which gives 2.5 ms.
  std::nth_element(sorted.begin(), mid, sorted.end());
  if (n % 2 == 1) return static_cast<double>(*mid) / 1000.0;
  const int64_t lower = *std::max_element(sorted.begin(), mid);
  // Added unsigned, since signed overflow would be undefined.
  const uint64_t sum = static_cast<uint64_t>(lower) + static_cast<uint64_t>(*mid);
  return static_cast<double>(static_cast<int64_t>(sum)) / 1000.0 * 0.5;
}

}  // namespace vandrel
