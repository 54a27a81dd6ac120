// Building processed traces from read items. The builder keeps what building learns from one
// trace for the next: the processes built so far and the operation names unified so far.
// One builder serves one thread.
#pragma once

#include <cstdint>

#include "processed/process_map.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "processed/unify_operation.h"
#include "raw/jaeger.h"
#include "utils/report.h"

namespace vandrel {

class TraceBuilder {
 public:
  // `leniency` (nullptr: strict) is the run's: the lenient readings it allows, counted there.
  explicit TraceBuilder(SpanOptions options, Leniency* leniency = nullptr)
      : options_(options), leniency_(leniency), processes_(leniency) {}

  // The trace of one item, taking what it needs out of the item; `source_file_id` numbers
  // the file the item was read from. Findings go to `sink`; malformed data is a fatal error.
  Trace build(JaegerItem& item, uint64_t source_file_id, ReportSink& sink);

 private:
  SpanOptions options_;
  Leniency* leniency_;
  ProcessCache processes_;
  OperationNameUnifier unifier_;
};

}  // namespace vandrel
