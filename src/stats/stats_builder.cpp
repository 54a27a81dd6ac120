#include "stats/stats_builder.h"

#include <algorithm>

namespace vandrel {
namespace {

template <typename T>
void sort_unique(std::vector<T*>& items) {
  std::sort(items.begin(), items.end());
  items.erase(std::unique(items.begin(), items.end()), items.end());
}

}  // namespace

void StatsBuilder::take(const Trace& trace) {
  trace_ = &trace;
  facts_.build(trace.spans, caching_processes_);
}

void StatsBuilder::add_to(StatsRec& rec, ReportSink& sink) {
  const Trace& trace = *trace_;
  rec.trace_id.push_back(trace.trace_id);
  rec.root_call.push_back(trace.root_call);
  rec.num_spans.push_back(trace.spans.items.size());
  rec.start_dt.push_back(trace.start_dt);
  rec.end_dt.push_back(trace.end_dt);
  rec.duration_micros.push_back(trace.duration_micros);
  rec.time_to_respond_micros.push_back(trace.time_to_respond_micros);

  const Spans& spans = trace.spans;
  processes_.clear();
  operations_.clear();
  const std::string* last_name = nullptr;
  OperationStats* last_stats = nullptr;
  for (uint32_t i = 0; i < spans.items.size(); ++i) {
    const std::string& name = spans.items[i].process_name();
    // Neighbouring spans mostly share their process: skip the map lookup then.
    if (last_name == nullptr || *last_name != name) {
      last_stats = &rec.stats[name];
      last_name = &name;
      processes_.push_back(last_stats);
    }
    operations_.push_back(&facts_.add_span(*last_stats, spans, i, trace.root_call, sink));
  }

  // Each process and process/operation counts once per trace.
  sort_unique(processes_);
  for (OperationStats* s : processes_) ++s->num_traces;
  sort_unique(operations_);
  for (ProcOperStatsValue* v : operations_) ++v->num_traces;
}

}  // namespace vandrel
