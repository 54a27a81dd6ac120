// Statistics of one process: direction counters, traces, per-operation statistics and the
// statistics of every call chain that ends in one of its spans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/call_chain/call.h"
#include "stats/call_chain/cchain_stats.h"
#include "stats/proc_oper_stats.h"
#include "utils/text_key.h"

namespace vandrel {

struct OperationStats {
  ProcOperStats method;
  uint64_t num_traces = 0;
  uint64_t num_received_calls = 0;
  uint64_t num_outbound_calls = 0;
  uint64_t num_unknown_calls = 0;
  CChainStatsMap call_chain;

  // Appends the row of the process table (without line end).
  void append_report_stats_line(std::string& out, std::string_view process,
                                double num_traces_of_record) const;
};

// The statistics of a record, by process name.
using ProcessStatsMap = std::unordered_map<std::string, OperationStats, TextKeyHash, TextKeyEq>;

}  // namespace vandrel
