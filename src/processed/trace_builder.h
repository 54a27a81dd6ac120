// Building processed traces from read items, the first step: processes, spans linked to their
// parents, times. The operation names stay as read until the second step gives them their
// unified form and the trace its root call (operation_naming.h). The builder keeps the
// processes built so far from one trace for the next; one builder serves one thread.
#pragma once

#include <cstdint>

#include "processed/process_map.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "raw/jaeger.h"
#include "utils/report.h"

namespace vandrel {

class TraceBuilder {
 public:
  // `leniency` (nullptr: strict) is the run's: the lenient readings it allows, counted there.
  explicit TraceBuilder(SpanOptions options, Leniency* leniency = nullptr)
      : options_(options), leniency_(leniency), processes_(leniency) {}

  // The trace of one item, taking what it needs out of the item, its names still to be
  // unified (no root call yet); `source_file_id` numbers the file the item was read from.
  // Findings go to `sink`; malformed data is a fatal error.
  Trace build(JaegerItem& item, uint64_t source_file_id, ReportSink& sink);

 private:
  SpanOptions options_;
  Leniency* leniency_;
  ProcessCache processes_;
  ProcessMap process_map_;  // of the trace being built, filled again for each
  SpanLinking linking_;     // the buffers of linking its spans
};

}  // namespace vandrel
