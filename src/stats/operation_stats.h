// Statistics of one process: direction counters, traces, per-operation statistics and the
// statistics of every call chain that ends in one of its spans.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "processed/trace.h"
#include "stats/call_chain/call.h"
#include "stats/call_chain/cchain_stats.h"
#include "stats/proc_oper_stats.h"

namespace vandrel {

// Transparent hash and equality: spans probe the map without building a key.
using CChainStatsMap =
    std::unordered_map<CChainStatsKey, CChainStatsValue, CChainStatsKeyHash, CChainStatsKeyEq>;

struct OperationStats {
  ProcOperStats method;
  uint64_t num_traces = 0;
  uint64_t num_received_calls = 0;
  uint64_t num_outbound_calls = 0;
  uint64_t num_unknown_calls = 0;
  CChainStatsMap call_chain;

  // Adds span `idx` of the trace (`span` is trace.spans.items[idx]) to these statistics.
  void update(uint32_t idx, const Span& span, const Trace& trace,
              const std::vector<std::string>& caching_processes, std::string_view root_call);

  std::string report_stats_line(std::string_view process, double num_traces_of_record) const;
};

// " [a, b]" for the caching processes met on the chain (methods GET/POST/HEAD/QUERY
// skipped), or "".
std::string caching_process_label(const CallChain& chain,
                                  const std::vector<std::string>& caching_processes);

}  // namespace vandrel
