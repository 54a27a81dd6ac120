#include "utils/rate.h"

#include <algorithm>
#include <array>
#include <bit>
#include <utility>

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

// Sorts start times. A run's lists hold up to millions of them, read file after file in any
// order, so they come in sorted blocks in no order; they span hours, not centuries. So they are
// sorted by radix: by the digits of their distance to the smallest, 11 bits at a time, about
// three passes over the list where a comparison sort takes twenty. Short lists and very wide
// ranges are sorted by comparison. `other` is a buffer: the two may swap.
void sort_times(std::vector<int64_t>& times, std::vector<int64_t>& other) {
  constexpr size_t kRadixFrom = 1024;
  constexpr unsigned kDigitBits = 11;
  constexpr unsigned kMaxPasses = 4;
  constexpr size_t kBuckets = size_t{1} << kDigitBits;
  const size_t n = times.size();
  if (n < kRadixFrom) {
    std::sort(times.begin(), times.end());
    return;
  }
  const auto [low, high] = std::minmax_element(times.begin(), times.end());
  const int64_t base = *low;
  const uint64_t range = static_cast<uint64_t>(*high) - static_cast<uint64_t>(base);
  const unsigned bits = range == 0 ? 0 : 64 - static_cast<unsigned>(std::countl_zero(range));
  const unsigned passes = (bits + kDigitBits - 1) / kDigitBits;
  if (passes == 0) return;  // all equal
  if (passes > kMaxPasses) {
    std::sort(times.begin(), times.end());
    return;
  }
  auto digit = [base](int64_t t, unsigned pass) {
    const uint64_t distance = static_cast<uint64_t>(t) - static_cast<uint64_t>(base);
    return static_cast<size_t>((distance >> (pass * kDigitBits)) & (kBuckets - 1));
  };
  std::array<std::array<size_t, kBuckets>, kMaxPasses> counts{};
  for (const int64_t t : times) {
    for (unsigned pass = 0; pass < passes; ++pass) ++counts[pass][digit(t, pass)];
  }
  other.resize(n);
  for (unsigned pass = 0; pass < passes; ++pass) {
    std::array<size_t, kBuckets>& next = counts[pass];
    size_t at = 0;
    for (size_t& count : next) at += std::exchange(count, at);
    for (const int64_t t : times) other[next[digit(t, pass)]++] = t;
    times.swap(other);
  }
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
  if (!std::is_sorted(times.begin(), times.end())) sort_times(times, gaps);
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
