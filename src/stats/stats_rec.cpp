#include "stats/stats_rec.h"

#include <algorithm>

#include "stats/span_facts.h"

namespace vandrel {
namespace {

template <typename T>
void sort_unique(std::vector<T*>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

// Per-trace buffers, reused from trace to trace.
struct TraceScratch {
  TraceSpanFacts facts;
  std::vector<OperationStats*> processes;
  std::vector<ProcOperStatsValue*> operations;
};

}  // namespace

StatsRec::StatsRec(StatsRecParams params)
    : num_files(params.num_files),
      num_endpoints(params.num_endpoints),
      num_incomplete_traces(params.num_incomplete_traces),
      num_call_chains(0),
      init_num_unrooted_cc(params.init_num_unrooted_cc),
      num_fixes(params.num_fixes),
      num_unrooted_cc_after_fixes(params.num_unrooted_cc_after_fixes),
      caching_processes(std::move(params.caching_processes)) {}

void StatsRec::extend_statistics(const TraceExt& trace_ext) {
  const Trace& trace = trace_ext.trace;
  trace_id.push_back(trace.trace_id);
  root_call.push_back(trace.root_call);
  num_spans.push_back(trace.spans.items.size());
  start_dt.push_back(trace.start_dt);
  end_dt.push_back(trace.end_dt);
  duration_micros.push_back(trace.duration_micros);
  time_to_respond_micros.push_back(trace.time_to_respond_micros);

  thread_local TraceScratch scratch;
  const Spans& spans = trace.spans;
  scratch.facts.build(spans, caching_processes);
  scratch.processes.clear();
  scratch.operations.clear();

  const std::string* last_name = nullptr;
  OperationStats* last_stats = nullptr;
  for (uint32_t i = 0; i < spans.items.size(); ++i) {
    const std::string& name = spans.items[i].process_name();
    // Neighbouring spans mostly share their process: skip the map lookup then.
    if (last_name == nullptr || *last_name != name) {
      last_stats = &stats[name];
      last_name = &name;
      scratch.processes.push_back(last_stats);
    }
    scratch.operations.push_back(&scratch.facts.add_span(*last_stats, spans, i, trace.root_call));
  }

  // Each process and process/operation counts once per trace.
  sort_unique(scratch.processes);
  for (OperationStats* s : scratch.processes) ++s->num_traces;
  sort_unique(scratch.operations);
  for (ProcOperStatsValue* v : scratch.operations) ++v->num_traces;
}

std::pair<uint64_t, uint64_t> StatsRec::count_call_chains() const {
  uint64_t total = 0;
  uint64_t unrooted = 0;
  for (const auto& [name, s] : stats) {
    total += s.call_chain.size();
    for (const auto& [key, value] : s.call_chain) {
      if (!value.rooted) ++unrooted;
    }
  }
  return {total, unrooted};
}

}  // namespace vandrel
