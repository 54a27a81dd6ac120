/*
 * Turns one item into a trace. The processes are mapped first, because building the spans works
 * with that map; the times are then worked out from the item's own span list. The map and the
 * linking buffers belong to the builder and are reused by the next build.
 */
#include "processed/trace_builder.h"

#include <fmt/format.h>

#include <algorithm>

#include "utils/fatal.h"

namespace vandrel {
namespace {

// Times add and subtract with two's-complement wrap-around.
int64_t wrapping_add(int64_t a, int64_t b) {
  // Goes through unsigned arithmetic, since signed overflow would be undefined behaviour.
  return static_cast<int64_t>(static_cast<uint64_t>(a) + static_cast<uint64_t>(b));
}
int64_t wrapping_sub(int64_t a, int64_t b) {
  return static_cast<int64_t>(static_cast<uint64_t>(a) - static_cast<uint64_t>(b));
}

}  // namespace

Trace TraceBuilder::build(JaegerItem& item, uint64_t source_file_id, ReportSink& sink) {
  Trace trace;
  trace.source_file_id = source_file_id;
  processes_.build_process_map(item.processes, sink, process_map_);
  SpanContext context{process_map_, options_, sink, leniency_};
  auto [built_spans, missing] = Spans::build_spans(item, context, &linking_);
  trace.spans = std::move(built_spans);
  trace.missing_span_ids = std::move(missing);
  trace.trace_id = std::move(item.traceID);
  // The spans point into this store; sharing its ownership keeps those pointers valid for as long
  // as the trace holds it.
  trace.processes = processes_.store();

  const Spans& spans = trace.spans;
  const std::vector<JaegerSpan>& jspans = item.spans;
  if (jspans.empty()) fatal("Could not find an earliest span");
  int64_t earliest_start = jspans[0].startTime;
  int64_t latest_end = wrapping_add(jspans[0].startTime, jspans[0].duration);
  for (const JaegerSpan& s : jspans) {
    earliest_start = std::min(earliest_start, s.startTime);
    latest_end = std::max(latest_end, wrapping_add(s.startTime, s.duration));
  }
  trace.start_dt = micros_to_datetime(earliest_start);
  trace.end_dt = micros_to_datetime(latest_end);

  // Without a root the first span stands in. A root at 100 lasting 50 and a child at 120 lasting
  // 80 give a duration of 100 but a time to respond of 50.
  const size_t respond_idx = spans.root_idx.value_or(0);
  if (respond_idx >= jspans.size()) {
    fatal(fmt::format("index {} does not exist in JaegerItems array with length {}", respond_idx,
                      jspans.size()));
  }
  trace.time_to_respond_micros = jspans[respond_idx].duration;
  trace.duration_micros = wrapping_sub(latest_end, earliest_start);
  return trace;
}

}  // namespace vandrel
