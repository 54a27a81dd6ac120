/*
 * Counts durations into logarithmic bins and draws the counts as an SVG. Counting takes two
 * passes, one for the range of bins and one to fill them, so the counts are a dense array from the
 * first filled bin to the last. Drawing gives each bin a slot of equal width, with an extra slot
 * in front for durations that have no logarithm, and collects bars, axis and labels separately
 * before joining them.
 */
#include "stats/file/html/histogram.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>

#include "stats/file/html/numbers.h"

namespace vandrel {
namespace {

constexpr int kBinsPerDecade = 10;

// The argument must be positive, as zero has no finite logarithm; log_histogram filters before
// calling. For 1500 µs the logarithm is 3.176, which gives bin 31.
int bin_of(int64_t micros) {
  // The small nudge keeps exact powers of ten (1000 µs) at the start of their own bin.
  return static_cast<int>(
      std::floor(std::log10(static_cast<double>(micros)) * kBinsPerDecade + 1e-9));
}

// The inverse of bin_of, in milliseconds: bin 30 starts at 1 ms and bin 31 at about 1.26 ms. Both
// must use the same bins per decade.
double bin_start_ms(int bin) {
  return std::pow(10.0, static_cast<double>(bin) / kBinsPerDecade) / 1000.0;
}

}  // namespace

LogHistogram log_histogram(const std::vector<int64_t>& micros) {
  LogHistogram h;
  h.total = micros.size();
  // A high end below the low end marks the range as empty until the first positive duration
  // arrives.
  int lo = 0;
  int hi = -1;
  for (int64_t m : micros) {
    if (m <= 0) continue;
    const int b = bin_of(m);
    if (hi < lo) {
      lo = hi = b;
    } else {
      lo = std::min(lo, b);
      hi = std::max(hi, b);
    }
  }
  h.first_bin = lo;
  // Bins between the ends are kept even when empty: 1000 µs and 2000 µs fall into bins 30 and 33
  // and give the counts 1, 0, 0, 1.
  h.counts.assign(hi >= lo ? static_cast<size_t>(hi - lo + 1) : 0, 0);
  for (int64_t m : micros) {
    if (m <= 0) {
      ++h.non_positive;
    } else {
      ++h.counts[static_cast<size_t>(bin_of(m) - lo)];
    }
  }
  return h;
}

std::string histogram_svg(const LogHistogram& h, HistogramDetail detail) {
  constexpr double kLeft = 36;
  constexpr double kTop = 8;
  constexpr double kPlotWidth = 320;
  constexpr double kPlotHeight = 80;
  constexpr size_t kMinBins = 10;
  const bool compact = detail == HistogramDetail::Compact;
  // The bins drawn: those counted, widened to kMinBins around them.
  const size_t counted = h.counts.size();
  // Rounded up so that at least ten bins result: 4 counted bins get 3 on each side, 3 get 4 and
  // make 11. With nothing counted there are still 10, so the bar width never divides by zero.
  const size_t pad = counted < kMinBins ? (kMinBins - counted + 1) / 2 : 0;
  const int first = h.first_bin - static_cast<int>(pad);
  const size_t num_bins = counted + 2 * pad;
  const size_t num_bars = num_bins + (h.non_positive > 0 ? 1 : 0);
  // Ten bars would get 32 each and are capped at 24; forty bars get 8.
  const double bar_width = std::min(24.0, kPlotWidth / static_cast<double>(num_bars));
  const double plot_width = bar_width * static_cast<double>(num_bars);
  const double width = kLeft + plot_width + 24;
  const double height = kTop + kPlotHeight + 30;
  const double base = kTop + kPlotHeight;
  uint64_t max_count = h.non_positive;
  for (uint64_t c : h.counts) max_count = std::max(max_count, c);

  std::string bars;    // one rectangle each, with its tooltip (or path steps, when compact)
  std::string ranges;  // the tooltip of a compact histogram: the filled bins
  std::string axis = fmt::format("M{0},{1}V{2}H{3:.1f}", kLeft, kTop, base, kLeft + plot_width);
  std::string labels;
  const auto bar = [&](size_t slot, uint64_t count, const std::string& range) {
    // Besides skipping empty bins, this keeps an empty histogram from dividing by a largest count
    // of zero.
    if (count == 0) return;
    const double x = kLeft + static_cast<double>(slot) * bar_width;
    // A minimum height keeps rare bins visible: 1 call against a peak of 1000 would otherwise be
    // 0.08 high.
    const double bar_height =
        std::max(1.0, kPlotHeight * static_cast<double>(count) / static_cast<double>(max_count));
    const std::string calls = fmt::format("{}: {} call{}", range, count, count == 1 ? "" : "s");
    if (compact) {
      bars += fmt::format("M{:.1f},{:.1f}h{:.1f}v{:.1f}h{:.1f}z", x + 0.5, base - bar_height,
                          bar_width - 1, bar_height, 1 - bar_width);
      ranges += '\n';
      ranges += calls;
    } else {
      bars += fmt::format(
          "<rect x=\"{:.1f}\" y=\"{:.1f}\" width=\"{:.1f}\" height=\"{:.1f}\"><title>{}</title>"
          "</rect>",
          x + 0.5, base - bar_height, bar_width - 1, bar_height, calls);
    }
  };
  // The label goes in unescaped, which lets a caller pass a character reference.
  const auto tick = [&](double x, const std::string& label) {
    axis += fmt::format("M{:.1f},{}v3", x, base);
    labels += fmt::format("<text x=\"{:.1f}\" y=\"{}\" text-anchor=\"middle\">{}</text>", x,
                          base + 14, label);
  };
  size_t slot = 0;
  if (h.non_positive > 0) {
    bar(slot, h.non_positive, "0 ms or less");
    tick(kLeft + bar_width / 2, "&#8804;0");
    ++slot;
  }
  const double first_x = kLeft + static_cast<double>(slot) * bar_width;
  bool decade_ticks = false;
  for (size_t i = 0; i < num_bins; ++i, ++slot) {
    const int b = first + static_cast<int>(i);
    // Bins outside the counted range are padding: they use up a slot and can carry a tick, but
    // have no count to read.
    if (b >= h.first_bin && b < h.first_bin + static_cast<int>(counted)) {
      bar(slot, h.counts[static_cast<size_t>(b - h.first_bin)],
          fmt::format("{} to {} ms", axis_number(bin_start_ms(b)),
                      axis_number(bin_start_ms(b + 1))));
    }
    // A labelled tick at each power of ten.
    if (((b % kBinsPerDecade) + kBinsPerDecade) % kBinsPerDecade == 0) {
      // The tick stands at the left edge of the slot, where the bin begins, and not under the
      // middle of the bar.
      tick(kLeft + static_cast<double>(slot) * bar_width, axis_number(bin_start_ms(b)));
      decade_ticks = true;
    }
  }
  if (!decade_ticks && num_bins > 0) {
    tick(first_x, axis_number(bin_start_ms(first)));
    tick(kLeft + plot_width, axis_number(bin_start_ms(first + static_cast<int>(num_bins))));
  }

  std::string out = fmt::format(
      "<svg class=\"histogram\" data-total=\"{}\" width=\"{:.0f}\" height=\"{:.0f}\" "
      "viewBox=\"0 0 {:.0f} {:.0f}\" role=\"img\">",
      h.total, width, height, width, height);
  if (compact) out += fmt::format("<title>{} calls{}</title>", h.total, ranges);
  out += "<path class=\"axis\" d=\"" + axis + "\"/>";
  out += compact ? "<path class=\"bars\" d=\"" + bars + "\"/>" : bars;
  out += fmt::format(
      "<text x=\"{0}\" y=\"{1}\" text-anchor=\"end\">{2}</text><text x=\"{0}\" y=\"{3}\" "
      "text-anchor=\"end\">0</text><text x=\"{4:.1f}\" y=\"{5:.0f}\">ms</text>",
      kLeft - 4, kTop + 8, max_count, base, kLeft + plot_width + 4, base + 4);
  out += labels;
  out += "</svg>";
  return out;
}

}  // namespace vandrel
