// The second step of building a trace: its operation names unified by the rules (the
// original kept beside a changed name when text files are written), then its root call made
// of the root span's process and unified operation name. Apart from the first step
// (trace_builder.h) so that it can run on the thread that takes the built traces: one
// naming serves one thread.
#pragma once

#include "processed/span.h"
#include "processed/trace.h"
#include "processed/unify_operation.h"

namespace vandrel {

class OperationNaming {
 public:
  explicit OperationNaming(SpanOptions options) : options_(options) {}

  // Names the trace; one named before stays as it is.
  void name(Trace& trace);

 private:
  SpanOptions options_;
  OperationNameUnifier unifier_;
};

}  // namespace vandrel
