#include "utils/rate.h"

#include <algorithm>

#include "utils/fatal.h"

namespace vandrel {

namespace {

// Whether a rate can be had from n start times (the assertion on the count comes first).
bool has_rate(size_t n, int32_t num_outliers) {
  if (num_outliers < 0) fatal("assertion failed: num_outliers >= 0");
  // n - k in signed 32-bit arithmetic, wrapping.
  const auto available =
      static_cast<int32_t>(static_cast<uint32_t>(n) - static_cast<uint32_t>(num_outliers));
  return available >= 12 && n != 0;
}

}  // namespace

std::optional<double> calc_rate(std::span<const int64_t> start_micros, int32_t num_outliers,
                                FigureScratch& scratch) {
  if (!has_rate(start_micros.size(), num_outliers)) return std::nullopt;
  scratch.sorted.assign(start_micros.begin(), start_micros.end());
  return calc_rate_reordering(scratch.sorted, num_outliers, scratch.gaps);
}

std::optional<double> calc_rate_reordering(std::vector<int64_t>& times, int32_t num_outliers,
                                           std::vector<int64_t>& gaps) {
  const size_t n = times.size();
  if (!has_rate(n, num_outliers)) return std::nullopt;
  // Start times mostly come in order already.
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
