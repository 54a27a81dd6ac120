// Adding traces to statistics records. The facts of a trace's spans are worked out once and
// serve every record the trace goes into (the run's and its end-point's); the buffers of that
// work are kept from trace to trace. One builder serves one thread.
#pragma once

#include <string>
#include <vector>

#include "processed/trace.h"
#include "stats/span_facts.h"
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
  // Adds the trace taken last to `rec`; unrecognised span kinds go to `sink`.
  void add_to(StatsRec& rec, ReportSink& sink);
  // Both at once.
  void add(StatsRec& rec, const Trace& trace, ReportSink& sink) {
    take(trace);
    add_to(rec, sink);
  }

 private:
  std::vector<std::string> caching_processes_;
  const Trace* trace_ = nullptr;
  TraceSpanFacts facts_;
  std::vector<OperationStats*> processes_;
  std::vector<ProcOperStatsValue*> operations_;
};

}  // namespace vandrel
