// Statistics per process/operation: calls, traces, durations, start times and failures
// (HTTP status not OK, error logs); one row of the process/operation table.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/call_chain/cchain_stats.h"
#include "utils/text_key.h"
#include "utils/time_stats.h"

namespace vandrel {

struct ProcOperStatsValue {
  uint64_t count = 0;
  uint64_t num_traces = 0;
  CallTimes times;  // start and duration of each call
  int32_t num_not_http_ok = 0;
  int32_t num_with_error_logs = 0;
  Counted<int16_t> http_not_ok_codes;
  Counted<std::string> error_logs;

  void add_call(int64_t start_micros, int64_t duration, std::span<const int16_t> not_ok_codes,
                std::span<const HashedText> error_log_msgs);

  // Appends the row of the process/operation table (without line end).
  void append_report_stats_line(std::string& out, std::string_view process,
                                std::string_view operation, double num_traces_of_record,
                                int32_t num_outliers, FigureScratch& scratch) const;
};

using ProcOperStats = std::unordered_map<std::string, ProcOperStatsValue, TextKeyHash, TextKeyEq>;

}  // namespace vandrel
