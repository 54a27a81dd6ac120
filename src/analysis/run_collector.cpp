#include "analysis/run_collector.h"

#include <fmt/format.h>

#include "stats/call_chain/cchain_cache.h"
#include "utils/quote.h"

namespace vandrel {
namespace {

void extend_captured(StatsRec& stats, const TraceExt& trace, ReportCapture& capture) {
  begin_capture(&capture);
  try {
    stats.extend_statistics(trace);
  } catch (...) {
    end_capture();
    throw;
  }
  end_capture();
}

}  // namespace

RunCollector::RunCollector(const std::vector<std::string>& caching_processes, bool keep_traces)
    : keep_traces_(keep_traces) {
  params_.caching_processes = caching_processes;
  run_.stats = StatsRec(params_);
}

void RunCollector::add(Trace&& trace) {
  if (!seen_.insert(trace.trace_id).second) {
    if (num_removed_ > 0) removed_ids_ += ", ";
    append_quoted(removed_ids_, trace.trace_id);
    ++num_removed_;
    return;
  }
  if (!has_first_) {
    has_first_ = true;
    first_id_ = trace.trace_id;
  }
  ++run_.num_traces;
  run_.source_files.insert(trace.source_file_id);
  const bool incomplete = trace.is_incomplete();
  if (incomplete) ++run_.num_incomplete;

  TraceExt ext;
  if (keep_traces_) {
    ext.trace = trace;  // the text files are written after the statistics saw the trace
    kept_.push_back(std::move(trace));
  } else {
    ext.trace = std::move(trace);
  }
  extend_captured(run_.stats, ext, run_.stats_report);
  EndPointTraces& endpoint =
      run_.endpoints[CChainEndPointCache::str_to_cache_key(ext.trace.root_call)];
  ++endpoint.num_traces;
  endpoint.source_files.insert(ext.trace.source_file_id);
  if (incomplete) {
    endpoint.incomplete.push_back(std::move(ext));
    return;
  }
  if (!endpoint.has_complete) {
    endpoint.has_complete = true;
    endpoint.complete_stats = StatsRec(params_);
  }
  extend_captured(endpoint.complete_stats, ext, endpoint.complete_report);
}

void RunCollector::remove_duplicate_traces(size_t num_read) const {
  report(ReportSection::Summary, fmt::format("Removed {}:  So list of {} traces reduced to {}",
                                             num_removed_, num_read, run_.num_traces));
  report(ReportSection::Details, "Removed duplicates: [" + removed_ids_ + "]");
}

}  // namespace vandrel
