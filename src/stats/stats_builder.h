// Adding traces to statistics records. The facts of a trace's spans are worked out once and
// serve every record the trace goes into (the run's and its end-point's); the buffers of that
// work are kept from trace to trace. One builder serves one thread.
#pragma once

#include <initializer_list>
#include <string>
#include <vector>

#include "processed/trace.h"
#include "stats/span_facts.h"
#include "stats/stats_index.h"
#include "stats/stats_rec.h"
#include "utils/report.h"

namespace vandrel {

class StatsBuilder {
 public:
  // The caching processes of every record this builder adds to.
  explicit StatsBuilder(std::vector<std::string> caching_processes)
      : caching_processes_(std::move(caching_processes)) {}

  // Works out the facts of `trace` for the add_to calls that follow; the trace must stay as
  // it is until then.
  void take(const Trace& trace);
  // The same with the facts of `trace` made already (with this builder's caching
  // processes), which must stay as they are until then too.
  void take(const Trace& trace, const TraceFacts& facts);
  // A record to add a trace to, and where the lines of adding it go.
  struct Target {
    StatsRec* rec;
    ReportSink* sink;
  };
  // Adds the trace taken last to each target (at most two), finding where its spans go through
  // `index` (stats_index.h: the records must be changed only through it while it is kept);
  // the chain of each span is worked out once for all of them. Unrecognised span kinds go to
  // each target's sink.
  void add_to(std::initializer_list<Target> targets, StatsIndex& index);
  void add_to(StatsRec& rec, ReportSink& sink, StatsIndex& index) {
    add_to({Target{&rec, &sink}}, index);
  }
  // Taking and adding at once.
  void add(StatsRec& rec, const Trace& trace, ReportSink& sink, StatsIndex& index) {
    take(trace);
    add_to(rec, sink, index);
  }
  // The same for a single trace, with an index of its own.
  void add(StatsRec& rec, const Trace& trace, ReportSink& sink) {
    StatsIndex index;
    add(rec, trace, sink, index);
  }

 private:
  static constexpr size_t kMaxTargets = 2;
  // What adding one trace to one record keeps while it goes through the spans.
  struct TargetState {
    const std::string* last_name = nullptr;
    OperationStats* last_stats = nullptr;
    std::vector<OperationStats*> processes;
    std::vector<ProcOperStatsValue*> operations;
  };

  std::vector<std::string> caching_processes_;
  const Trace* trace_ = nullptr;
  TraceSpanFacts facts_;
  TargetState states_[kMaxTargets];
};

}  // namespace vandrel
