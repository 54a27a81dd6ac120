/*
 * Accumulates the calls of one operation and prints them as a table row. add_call updates the
 * counters, times and failure tallies that append_report_stats_line later reads.
 */
#include "stats/proc_oper_stats.h"

#include <fmt/compile.h>
#include <fmt/format.h>

#include "utils/call_figures.h"

namespace vandrel {

void ProcOperStatsValue::add_call(int64_t start_micros, int64_t duration,
                                  std::span<const int16_t> not_ok_codes,
                                  std::span<const HashedText> error_log_msgs) {
  ++count;
  times.add(start_micros, duration);
  // 32-bit counters wrap.
  if (!not_ok_codes.empty()) {
    // Goes up once per call however many codes it has; the codes are tallied one by one below.
    // Adding as unsigned avoids signed overflow, which is undefined: 2147483647 becomes
    // -2147483648.
    num_not_http_ok = static_cast<int32_t>(static_cast<uint32_t>(num_not_http_ok) + 1u);
  }
  if (!error_log_msgs.empty()) {
    num_with_error_logs = static_cast<int32_t>(static_cast<uint32_t>(num_with_error_logs) + 1u);
  }
  for (int16_t code : not_ok_codes) http_not_ok_codes.add(code);
  for (const HashedText& msg : error_log_msgs) error_logs.add(msg);
}

void ProcOperStatsValue::append_report_stats_line(std::string& out, std::string_view process,
                                                  std::string_view operation,
                                                  double num_traces_of_record, int32_t num_outliers,
                                                  FigureScratch& scratch) const {
  out += process;
  out += '/';
  out += operation;
  fmt::format_to(std::back_inserter(out), FMT_COMPILE("; {}; {}; "), count, num_traces);
  // The third argument is the average number of calls per trace of the record; the divisor comes
  // from the caller.
  append_duration_columns(out, times, static_cast<double>(count) / num_traces_of_record,
                          num_outliers, scratch);
  append_failure_columns(out, num_not_http_ok, num_with_error_logs, count);
}

}  // namespace vandrel
