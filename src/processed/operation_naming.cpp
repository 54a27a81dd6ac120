/*
 * Rewrites the span names in place and only then joins process and operation of the root span, so
 * that the root call carries the unified name; a flag on the trace makes a repeated call do
 * nothing.
 */
#include "processed/operation_naming.h"

#include <string>
#include <utility>

namespace vandrel {

void OperationNaming::name(Trace& trace) {
  if (trace.named) return;
  std::string unified;
  for (Span& span : trace.spans.items) {
    if (!unifier_.unify_into(span.operation_name, unified)) continue;
    if (options_.keep_text_details) {
      span.details.made().full_operation_name = std::move(span.operation_name);
    }
    span.operation_name = std::move(unified);  // (unify_into assigns it anew)
  }

  const Spans& spans = trace.spans;
  if (spans.root_idx) {
    const Span& root = spans.items[*spans.root_idx];
    // The parts are appended, so root_call must be empty up to here.
    trace.root_call.reserve(root.process_name().size() + 1 + root.operation_name.size());
    trace.root_call += root.process_name();
    trace.root_call += '/';
    trace.root_call += root.operation_name;
  } else {
    trace.root_call = "_UNKNOWN_";
  }
  trace.named = true;
}

}  // namespace vandrel
