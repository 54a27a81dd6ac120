/*
 * Turns durations and failure fractions into the colours and legends of the page. Durations are
 * placed between two ends on a logarithmic scale, and that position drives the gradient colour,
 * the choice of light text and the legend's ticks, which keeps them consistent. Failure fractions
 * are reduced to a class number that selects a fill and a stroke.
 */
#include "stats/file/html/colours.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

#include "stats/file/html/numbers.h"

namespace vandrel {
namespace {

struct Rgb {
  double r, g, b;
};

// Light yellow, orange, red, dark red: readable with dark text on the first half and light
// text on the second.
constexpr std::array<Rgb, 5> kStops = {
    {{255, 245, 196}, {254, 204, 92}, {253, 141, 60}, {227, 26, 28}, {128, 0, 38}}};

Rgb interpolate(double t) {
  // Scales t to a segment number plus a fraction: with five stops, 0.6 becomes 2.4, which is 40%
  // of the way from the third stop to the fourth. Capping the index keeps the next stop in range
  // at t = 1, where i is 3 and f is 1.
  t = std::clamp(t, 0.0, 1.0) * (kStops.size() - 1);
  const size_t i = std::min(static_cast<size_t>(t), kStops.size() - 2);
  const double f = t - static_cast<double>(i);
  const Rgb& a = kStops[i];
  const Rgb& b = kStops[i + 1];
  return {a.r + (b.r - a.r) * f, a.g + (b.g - a.g) * f, a.b + (b.b - a.b) * f};
}

std::string hex(const Rgb& c) {
  return fmt::format("#{:02x}{:02x}{:02x}", static_cast<int>(std::lround(c.r)),
                     static_cast<int>(std::lround(c.g)), static_cast<int>(std::lround(c.b)));
}

// The three tables are indexed by failure class and must keep the same order as the thresholds in
// failure_class.
constexpr std::array<const char*, 5> kFills = {"#e6f4ea", "#fff4c2", "#ffd8a8", "#ffa8a8",
                                               "#f03e3e"};
constexpr std::array<const char*, 5> kStrokes = {"#868e96", "#f59f00", "#f76707", "#e03131",
                                                 "#a51111"};
constexpr std::array<const char*, 5> kClassNames = {"none", "up to 1%", "up to 5%", "up to 20%",
                                                    "over 20%"};

}  // namespace

DurationScale::DurationScale(double lo_ms, double hi_ms) : lo_(lo_ms), hi_(hi_ms) {
  // The logarithm needs a positive lower end, and position divides by the log of hi / lo, so the
  // ends must differ: 5 and 5 become 5 and 50. The negated tests also catch NaN.
  if (!(lo_ > 0)) lo_ = 0.001;
  if (!(hi_ > lo_)) hi_ = lo_ * 10;
}

DurationScale DurationScale::spanning(const std::vector<double>& values_ms) {
  double lo = 0;
  double hi = 0;
  for (double v : values_ms) {
    // Drops zero, negative, NaN and infinite values, none of which can be an end of a log scale.
    if (!(v > 0) || std::isinf(v)) continue;
    // Zero can stand for "nothing seen yet" because only positive values get here.
    lo = lo == 0 ? v : std::min(lo, v);
    hi = std::max(hi, v);
  }
  if (lo == 0) return DurationScale(0.1, 1000);
  return DurationScale(lo, hi);
}

double DurationScale::position(double ms) const {
  if (!(ms > lo_)) return 0;
  if (ms >= hi_) return 1;
  // On a scale from 1 to 100 ms, 10 ms lands at 0.5.
  return std::log(ms / lo_) / std::log(hi_ / lo_);
}

std::string DurationScale::colour(double ms) const {
  return hex(interpolate(position(ms)));
}

bool DurationScale::dark(double ms) const {
  return position(ms) > 0.55;
}

std::string DurationScale::legend_svg() const {
  constexpr int kWidth = 320;
  std::string out = fmt::format(
      "<svg class=\"legend\" width=\"{}\" height=\"34\" viewBox=\"0 0 {} 34\" role=\"img\">"
      "<defs><linearGradient id=\"duration-gradient\">",
      kWidth + 40, kWidth + 40);
  for (size_t i = 0; i < kStops.size(); ++i) {
    // The stops are evenly spaced, as in interpolate, so the drawn gradient matches the colours
    // given to nodes.
    out += fmt::format("<stop offset=\"{}\" stop-color=\"{}\"/>",
                       static_cast<double>(i) / (kStops.size() - 1), hex(kStops[i]));
  }
  out += fmt::format(
      "</linearGradient></defs><rect x=\"20\" y=\"2\" width=\"{}\" height=\"12\" "
      "fill=\"url(#duration-gradient)\" stroke=\"#666\" stroke-width=\"0.5\"/>",
      kWidth);
  // Ticks at the ends and at the powers of ten between them, none closer than a label's width
  // to the ends.
  constexpr double kMinGap = 34;
  std::vector<double> ticks = {lo_};
  // Starts at the first power of ten not below the lower end. From 8 to 200 ms, 10 lies about 22
  // units from the left and is dropped, while 100 at about 251 stays.
  for (double p = std::pow(10.0, std::ceil(std::log10(lo_))); p < hi_; p *= 10) {
    const double x = position(p) * kWidth;
    if (x - position(ticks.back()) * kWidth >= kMinGap && kWidth - x >= kMinGap) {
      ticks.push_back(p);
    }
  }
  ticks.push_back(hi_);
  for (double t : ticks) {
    // The 20 is the left edge of the gradient bar, so ticks line up with it.
    const double x = 20 + position(t) * kWidth;
    out += fmt::format(
        "<line x1=\"{0:.1f}\" x2=\"{0:.1f}\" y1=\"14\" y2=\"18\" stroke=\"#333\"/>"
        "<text x=\"{0:.1f}\" y=\"30\" text-anchor=\"middle\">{1}</text>",
        x, axis_number(t));
  }
  out += "</svg>";
  return out;
}

int failure_class(double fraction) {
  // Negative fractions and NaN also fall into class 0. Upper bounds are inclusive: 0.05 is class
  // 2, 0.06 is class 3.
  if (!(fraction > 0)) return 0;
  if (fraction <= 0.01) return 1;
  if (fraction <= 0.05) return 2;
  if (fraction <= 0.2) return 3;
  return 4;
}

// Clamping keeps the index inside the table: -1 gives the first fill, 7 the last.
const char* failure_fill(int cls) {
  return kFills[static_cast<size_t>(std::clamp(cls, 0, 4))];
}

const char* failure_stroke(int cls) {
  return kStrokes[static_cast<size_t>(std::clamp(cls, 0, 4))];
}

std::string failure_legend_html() {
  std::string out = "<ul class=\"classes\">";
  for (size_t i = 0; i < kFills.size(); ++i) {
    out += fmt::format(
        "<li><span class=\"swatch\" style=\"background:{};border-color:{}\"></span>{}</li>",
        kFills[i], kStrokes[i], kClassNames[i]);
  }
  out += "</ul>";
  return out;
}

}  // namespace vandrel
