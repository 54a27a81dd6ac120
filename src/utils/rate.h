// Call rate (calls per second) from the start times of calls, with the largest gaps between
// neighbouring starts dropped as outliers.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "utils/time_stats.h"

namespace vandrel {

// No rate with fewer than num_outliers + 12 start times (or no gap left). Fatal error
// "assertion failed: num_outliers >= 0" for a negative count. Infinity when all kept gaps
// are 0.
std::optional<double> calc_rate(std::span<const int64_t> start_micros, int32_t num_outliers,
                                FigureScratch& scratch);
// The same of start times that may be reordered (no copy is made); `gaps` is scratch.
std::optional<double> calc_rate_reordering(std::vector<int64_t>& start_micros, int32_t num_outliers,
                                           std::vector<int64_t>& gaps);

}  // namespace vandrel
