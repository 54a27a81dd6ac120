/*
 * Folds the traces of a run one at a time into statistics, so that a complete trace can be let go
 * once it is counted. RunCollector::add feeds the run-wide record, and a complete trace reaches
 * its end-point's record either in that same pass or by a later EndpointRecords::add. Both classes
 * derive the end-point key from the root call in the same way, which lets move_into match records
 * to the run's end-points after the last trace.
 */
#include "analysis/run_collector.h"

#include <fmt/format.h>

#include "stats/call_chain/cchain_cache.h"
#include "utils/quote.h"

namespace vandrel {

RunCollector::RunCollector(const std::vector<std::string>& caching_processes, bool keep_traces)
    : caching_processes_(caching_processes),
      keep_traces_(keep_traces),
      naming_(SpanOptions{keep_traces}),
      builder_(caching_processes) {
  run_.stats = StatsRec(caching_processes_);
}

bool RunCollector::add(Trace& trace, TraceFacts& facts, EndpointRecords* endpoints,
                       std::optional<PackedTrace>* packed) {
  // A repeat leaves before it is named or counted: ids a, b, a, a give two traces and a removed
  // list that names a twice.
  if (!seen_.insert(trace.trace_id)) {
    if (num_removed_ > 0) removed_ids_ += ", ";
    append_quoted(removed_ids_, trace.trace_id);
    ++num_removed_;
    return false;
  }
  if (!has_first_) {
    has_first_ = true;
    first_id_ = trace.trace_id;
  }
  naming_.name(trace);
  ++run_.num_traces;
  run_.source_files.insert(trace.source_file_id);
  const bool incomplete = trace.is_incomplete();
  if (incomplete) ++run_.num_incomplete;

  CChainEndPointCache::str_to_cache_key(trace.root_call, endpoint_key_);
  // Incomplete traces create the entry too, so has_complete stays false until move_into finds a
  // record for the key.
  EndPointTraces& endpoint = run_.endpoints[endpoint_key_];  // (the key copied when new)
  ++endpoint.num_traces;
  endpoint.source_files.insert(trace.source_file_id);
  if (!facts.made) facts.build(trace.spans, caching_processes_);
  builder_.take(trace, facts);
  const bool here = !incomplete && endpoints != nullptr;
  if (here) {
    builder_.add_to(
        {StatsBuilder::Target{&run_.stats, &run_.stats_report}, endpoints->target_for(trace)},
        index_);
  } else {
    builder_.add_to(run_.stats, run_.stats_report, index_);
  }
  // The text files are written after the statistics saw the trace.
  if (keep_traces_) kept_.push_back(trace);
  if (incomplete) {
    if (packed != nullptr && packed->has_value()) {
      // The caller's optional still has a value after this, but a moved-from one.
      endpoint.incomplete.push_back(std::move(**packed));
    } else {
      endpoint.incomplete.emplace_back(trace);
    }
  }
  // True with `endpoints` given would make the caller count the trace twice in its end-point's
  // record.
  return !incomplete && !here;
}

StatsBuilder::Target EndpointRecords::target_for(const Trace& trace) {
  CChainEndPointCache::str_to_cache_key(trace.root_call, endpoint_key_);
  auto it = records_.find(endpoint_key_);
  if (it == records_.end()) {
    it = records_.emplace(endpoint_key_, Record{StatsRec(caching_processes_), HeldLines()}).first;
  }
  // Pointers to the elements of an unordered_map survive its growth, so targets handed out earlier
  // stay valid until records_ is cleared.
  return StatsBuilder::Target{&it->second.stats, &it->second.report};
}

void EndpointRecords::add(const Trace& trace, const TraceFacts& facts) {
  const StatsBuilder::Target target = target_for(trace);
  builder_.take(trace, facts);
  builder_.add_to(*target.rec, *target.sink, index_);
}

void EndpointRecords::move_into(CollectedRun& run) {
  index_.clear();
  for (auto& [key, record] : records_) {
    // at() throws for an unknown key, so `run` must come from the collector that took these same
    // traces.
    EndPointTraces& endpoint = run.endpoints.at(key);
    endpoint.has_complete = true;
    endpoint.complete_stats = std::move(record.stats);
    endpoint.complete_report = std::move(record.report);
  }
  records_.clear();
}

void RunCollector::report_duplicates(size_t num_read, ReportSink& sink) const {
  // With 5 traces read and 2 of them repeats, this reports 2 removed and 5 reduced to 3.
  sink.report(ReportSection::Summary, fmt::format("Removed {}:  So list of {} traces reduced to {}",
                                                  num_removed_, num_read, run_.num_traces));
  sink.report(ReportSection::Details, "Removed duplicates: [" + removed_ids_ + "]");
}

}  // namespace vandrel
