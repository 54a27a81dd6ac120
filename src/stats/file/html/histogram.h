// Latency histograms: call durations counted in logarithmic bins (ten per decade) and drawn
// as a small SVG with its axis and a tooltip on every bar.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace vandrel {

struct LogHistogram {
  // Bin i counts the durations d (microseconds) with
  // 10^((first_bin + i) / 10) <= d < 10^((first_bin + i + 1) / 10).
  int first_bin = 0;
  std::vector<uint64_t> counts;
  uint64_t non_positive = 0;  // durations of 0 or less (no place on a log scale)
  uint64_t total = 0;
};

LogHistogram log_histogram(const std::vector<int64_t>& micros);

// Full: a tooltip on every bar. Compact: the bars drawn as one path and the bins listed in
// one tooltip of the whole histogram, for pages with thousands of histograms.
enum class HistogramDetail { Full, Compact };

// The histogram as an SVG element of class "histogram" (durations in ms on the x axis); a
// narrow histogram gets empty bins on both sides, so that at least ten bins show.
std::string histogram_svg(const LogHistogram& histogram,
                          HistogramDetail detail = HistogramDetail::Full);

}  // namespace vandrel
