// The dump form of a statistics record: the record taken over field by field, with the
// date-times as microseconds since the epoch and each process's call-chain map as a list of
// (key, value) pairs. Both dump formats write this tree.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "stats/stats_rec.h"

namespace vandrel {

struct OperationStatsJson {
  ProcOperStats method;
  uint64_t num_traces = 0;
  uint64_t num_received_calls = 0;
  uint64_t num_outbound_calls = 0;
  uint64_t num_unknown_calls = 0;
  std::vector<std::pair<CChainStatsKey, CChainStatsValue>> call_chain;  // in map order

  static OperationStatsJson from(OperationStats&& stats);
};

struct StatsRecJson {
  Version version;
  std::vector<std::string> trace_id;
  std::vector<std::string> root_call;
  std::vector<uint64_t> num_spans;
  int32_t num_files = 0;
  uint64_t num_endpoints = 0;
  uint64_t num_incomplete_traces = 0;
  uint64_t num_call_chains = 0;
  uint64_t init_num_unrooted_cc = 0;
  uint64_t num_fixes = 0;
  uint64_t num_unrooted_cc_after_fixes = 0;
  std::vector<int64_t> start_dt;
  std::vector<int64_t> end_dt;
  std::vector<int64_t> duration_micros;
  std::vector<int64_t> time_to_respond_micros;
  std::vector<std::string> caching_processes;
  std::unordered_map<std::string, OperationStatsJson> stats;

  // Moves the record's lists and maps; only date-times and call-chain maps are converted.
  static StatsRecJson from(StatsRec&& rec);
};

}  // namespace vandrel
