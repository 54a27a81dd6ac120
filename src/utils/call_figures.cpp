/*
 * Turns a list of calls into CSV cells separated by "; ", and failure counts into fractions. The
 * caller's scratch receives the unpacked times, and the median and rate helpers then work on those
 * lists in place.
 */
#include "utils/call_figures.h"

#include <span>

#include "utils/comma_float.h"
#include "utils/rate.h"

namespace vandrel {
namespace {

void append_optional_float(std::string& out, const std::optional<double>& value) {
  if (value) {
    append_float(out, *value);
  } else {
    out += "--";
  }
}

}  // namespace

double append_duration_columns(std::string& out, const CallTimes& times, double share,
                               int32_t num_outliers, FigureScratch& scratch) {
  // The unpacked lists are this call's own: the median and the rate reorder them.
  times.unpack(scratch.starts, scratch.durations);
  // Views the scratch vector's storage, so it is taken after unpack has resized the vector; a
  // resize after this point could leave it dangling.
  const std::span<const int64_t> duration_micros = scratch.durations;
  const double avg = avg_millis(duration_micros);
  const double expected = avg * share;
  const double min = min_millis(duration_micros);
  const double max = max_millis(duration_micros);
  append_float(out, min);
  out += "; ";
  append_optional_float(out, median_millis_reordering(scratch.durations));
  out += "; ";
  append_float(out, avg);
  out += "; ";
  append_float(out, max);
  out += "; ";
  append_float(out, share);
  out += "; ";
  append_optional_float(out, calc_rate_reordering(scratch.starts, num_outliers, scratch.gaps));
  out += "; ";
  append_float(out, expected);
  out += "; ";
  return expected;
}

void append_failure_columns(std::string& out, int32_t num_not_http_ok, int32_t num_with_error_logs,
                            uint64_t count) {
  // 3 failures in 8 calls give 0.375. A count of 0 does not trap in floating point: 0 / 0 is
  // written as "NaN", 3 / 0 as "inf".
  const double c = static_cast<double>(count);
  append_float(out, static_cast<double>(num_not_http_ok) / c);
  out += "; ";
  append_float(out, static_cast<double>(num_with_error_logs) / c);
}

}  // namespace vandrel
