#include "utils/rate.h"

#include <algorithm>

#include "utils/fatal.h"

namespace vandrel {

std::optional<double> calc_rate(std::span<const int64_t> start_micros, int32_t num_outliers,
                                FigureScratch& scratch) {
  if (num_outliers < 0) fatal("assertion failed: num_outliers >= 0");
  const size_t n = start_micros.size();
  // n - k in signed 32-bit arithmetic, wrapping.
  const auto available =
      static_cast<int32_t>(static_cast<uint32_t>(n) - static_cast<uint32_t>(num_outliers));
  if (available < 12 || n == 0) return std::nullopt;

  // Start times mostly come in order already.
  std::vector<int64_t>& times = scratch.sorted;
  std::vector<int64_t>& gaps = scratch.gaps;
  times.assign(start_micros.begin(), start_micros.end());
  if (!std::is_sorted(times.begin(), times.end())) std::sort(times.begin(), times.end());
  gaps.resize(n - 1);
  for (size_t i = 0; i + 1 < n; ++i) {
    gaps[i] =
        static_cast<int64_t>(static_cast<uint64_t>(times[i + 1]) - static_cast<uint64_t>(times[i]));
  }
  const size_t k = static_cast<size_t>(num_outliers);
  const size_t m = k >= gaps.size() ? 0 : gaps.size() - k;
  if (m == 0) return std::nullopt;
  // Keeping the m smallest gaps is a selection; their order does not change the sum.
  if (m < gaps.size()) {
    std::nth_element(gaps.begin(), gaps.begin() + static_cast<std::ptrdiff_t>(m), gaps.end());
  }
  uint64_t sum = 0;
  for (size_t i = 0; i < m; ++i) sum += static_cast<uint64_t>(gaps[i]);
  const double mean_gap_secs =
      static_cast<double>(static_cast<int64_t>(sum)) / static_cast<double>(m) / 1000000.0;
  return 1.0 / mean_gap_secs;
}

}  // namespace vandrel
