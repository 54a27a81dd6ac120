/*
 * Takes the run's traces one at a time and adds each to the statistics as it arrives. A complete
 * trace goes into both the run-wide record and its end-point's record. An incomplete one goes into
 * the run-wide record only and is set aside with its end-point, whose record gets it later in the
 * pipeline.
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

void RunCollector::add(Trace&& trace) {
  // A repeated id leaves before any count, source file or statistic is touched, so only its first
  // trace has an effect.
  if (!seen_.insert(trace.trace_id)) {
    if (num_removed_ > 0) removed_ids_ += ", ";
    append_quoted(removed_ids_, trace.trace_id);
    ++num_removed_;
    return;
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
  EndPointTraces& endpoint = run_.endpoints[endpoint_key_];  // (the key copied when new)
  ++endpoint.num_traces;
  endpoint.source_files.insert(trace.source_file_id);
  builder_.take(trace);
  if (incomplete) {
    builder_.add_to(run_.stats, run_.stats_report, index_);
  } else {
    // The record is made at the first complete trace; for an end-point without one, the pipeline
    // makes it.
    if (!endpoint.has_complete) {
      endpoint.has_complete = true;
      endpoint.complete_stats = StatsRec(caching_processes_);
    }
    builder_.add_to({StatsBuilder::Target{&run_.stats, &run_.stats_report},
                     StatsBuilder::Target{&endpoint.complete_stats, &endpoint.complete_report}},
                    index_);
  }
  // The text files are written after the statistics saw the trace.
  if (keep_traces_) kept_.push_back(incomplete ? trace : std::move(trace));
  // The trace is still whole here, because an incomplete one was copied into `kept_`, not moved.
  if (incomplete) endpoint.incomplete.emplace_back(trace);
}

void RunCollector::report_duplicates(size_t num_read, ReportSink& sink) const {
  sink.report(ReportSection::Summary, fmt::format("Removed {}:  So list of {} traces reduced to {}",
                                                  num_removed_, num_read, run_.num_traces));
  sink.report(ReportSection::Details, "Removed duplicates: [" + removed_ids_ + "]");
}

}  // namespace vandrel
