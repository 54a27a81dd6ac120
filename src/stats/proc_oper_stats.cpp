#include "stats/proc_oper_stats.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "utils/comma_float.h"
#include "utils/rate.h"
#include "utils/time_stats.h"

namespace vandrel {

void ProcOperStatsValue::add_call(int64_t start_micros, int64_t duration,
                                  std::span<const int16_t> not_ok_codes,
                                  std::span<const std::string_view> error_log_msgs) {
  ++count;
  start_dt_micros.push_back(start_micros);
  duration_micros.push_back(duration);
  // 32-bit counters wrap.
  if (!not_ok_codes.empty()) {
    num_not_http_ok = static_cast<int32_t>(static_cast<uint32_t>(num_not_http_ok) + 1u);
  }
  if (!error_log_msgs.empty()) {
    num_with_error_logs = static_cast<int32_t>(static_cast<uint32_t>(num_with_error_logs) + 1u);
  }
  for (int16_t code : not_ok_codes) http_not_ok_codes.add(code);
  for (std::string_view msg : error_log_msgs) ++error_logs.counts[std::string(msg)];
}

void ProcOperStatsValue::add_call(int64_t start_micros, int64_t duration,
                                  const std::vector<int16_t>& not_ok_codes,
                                  const std::vector<std::string>& error_log_msgs) {
  std::vector<std::string_view> msgs(error_log_msgs.begin(), error_log_msgs.end());
  add_call(start_micros, duration, std::span<const int16_t>(not_ok_codes),
           std::span<const std::string_view>(msgs));
}

void ProcOperStatsValue::append_report_stats_line(std::string& out, std::string_view process,
                                                  std::string_view operation,
                                                  double num_traces_of_record,
                                                  int32_t num_outliers) const {
  const double c = static_cast<double>(count);
  const double percentage = c / num_traces_of_record;
  const double avg = avg_millis(duration_micros);
  out += process;
  out += '/';
  out += operation;
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("; {}; {}; "), count, num_traces);
  append_float(out, min_millis(duration_micros));
  out += "; ";
  if (auto median = median_millis(duration_micros)) {
    append_float(out, *median);
  } else {
    out += "--";
  }
  out += "; ";
  append_float(out, avg);
  out += "; ";
  append_float(out, max_millis(duration_micros));
  out += "; ";
  append_float(out, percentage);
  out += "; ";
  if (auto rate = calc_rate(start_dt_micros, num_outliers)) {
    append_float(out, *rate);
  } else {
    out += "--";
  }
  out += "; ";
  append_float(out, percentage * avg);
  out += "; ";
  append_float(out, static_cast<double>(num_not_http_ok) / c);
  out += "; ";
  append_float(out, static_cast<double>(num_with_error_logs) / c);
}

std::string ProcOperStatsValue::report_stats_line(std::string_view process,
                                                  std::string_view operation,
                                                  double num_traces_of_record,
                                                  int32_t num_outliers) const {
  std::string out;
  append_report_stats_line(out, process, operation, num_traces_of_record, num_outliers);
  return out;
}

}  // namespace vandrel
