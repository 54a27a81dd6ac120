// The colour scales of the page: durations on a logarithmic scale from light yellow to dark
// red (call-chain trees), failure fractions in five classes (service map); each with the
// text of its legend.
#pragma once

#include <string>
#include <vector>

namespace vandrel {

// Durations in milliseconds between `lo` and `hi` (both > 0), on a log scale.
class DurationScale {
 public:
  DurationScale(double lo_ms, double hi_ms);
  // Widens the range so it holds every positive value of `values_ms` (a default range of
  // 0.1 ... 1000 ms without any).
  static DurationScale spanning(const std::vector<double>& values_ms);

  // "#rrggbb" for a duration; values outside the range take the colour of its end.
  std::string colour(double ms) const;
  // Whether text on that colour should be light.
  bool dark(double ms) const;
  // A horizontal legend (SVG) with the gradient and a few labelled ticks in ms.
  std::string legend_svg() const;

 private:
  double position(double ms) const;  // 0 ... 1
  double lo_;
  double hi_;
};

// The failure classes: 0, up to 1%, up to 5%, up to 20%, more.
int failure_class(double fraction);
// Fill of a service (light) and stroke of a call edge (strong) for a class.
const char* failure_fill(int cls);
const char* failure_stroke(int cls);
// The legend of the failure classes (HTML), fills and strokes side by side.
std::string failure_legend_html();

}  // namespace vandrel
