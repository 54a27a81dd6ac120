/*
 * Turns a statistics record into its dump form by consuming it. StatsRecJson::from moves the lists
 * across, converts the date-times and passes the statistics of each process to
 * OperationStatsJson::from, which flattens the call-chain map into a vector. Both drain the map
 * they walk, so the source no longer holds its statistics afterwards.
 */
#include "stats/file/operation_stats_json.h"

#include "utils/datetime.h"

namespace vandrel {
namespace {

// One result per input in the same order, so an index means the same before and after the
// conversion.
std::vector<int64_t> to_micros(const std::vector<DateTime>& dts) {
  std::vector<int64_t> out;
  out.reserve(dts.size());
  for (const DateTime dt : dts) out.push_back(datetime_to_micros(dt));
  return out;
}

}  // namespace

OperationStatsJson OperationStatsJson::from(OperationStats&& stats) {
  OperationStatsJson out;
  out.method = std::move(stats.method);
  out.num_traces = stats.num_traces;
  out.num_received_calls = stats.num_received_calls;
  out.num_outbound_calls = stats.num_outbound_calls;
  out.num_unknown_calls = stats.num_unknown_calls;
  // Extracting the nodes front first keeps the map's order and moves keys without copies.
  out.call_chain.reserve(stats.call_chain.size());
  // The key of an extracted node is mutable, unlike a key inside the map, so its contents can be
  // moved out. The loop ends when the map is empty.
  while (!stats.call_chain.empty()) {
    auto node = stats.call_chain.extract(stats.call_chain.begin());
    out.call_chain.emplace_back(std::move(node.key()), std::move(node.mapped()));
  }
  return out;
}

StatsRecJson StatsRecJson::from(StatsRec&& rec) {
  StatsRecJson out;
  out.version = rec.version;
  out.trace_id = std::move(rec.trace_id);
  out.root_call = std::move(rec.root_call);
  out.num_spans = std::move(rec.num_spans);
  out.num_files = rec.num_files;
  out.num_endpoints = rec.num_endpoints;
  out.num_incomplete_traces = rec.num_incomplete_traces;
  out.num_call_chains = rec.num_call_chains;
  out.init_num_unrooted_cc = rec.init_num_unrooted_cc;
  out.num_fixes = rec.num_fixes;
  out.num_unrooted_cc_after_fixes = rec.num_unrooted_cc_after_fixes;
  out.start_dt = to_micros(rec.start_dt);
  out.end_dt = to_micros(rec.end_dt);
  out.duration_micros = std::move(rec.duration_micros);
  out.time_to_respond_micros = std::move(rec.time_to_respond_micros);
  out.caching_processes = std::move(rec.caching_processes);
  out.stats.reserve(rec.stats.size());
  // Drained node by node as well, but into another unordered map, so the order of the processes is
  // not carried over.
  while (!rec.stats.empty()) {
    auto node = rec.stats.extract(rec.stats.begin());
    out.stats.emplace(std::move(node.key()), OperationStatsJson::from(std::move(node.mapped())));
  }
  return out;
}

}  // namespace vandrel
