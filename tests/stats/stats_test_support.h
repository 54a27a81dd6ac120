// The world of a statistics test: traces are built from Jaeger items by the trace builder and
// named, as a run builds them, and the lines of building and adding them go to the test's own run
// report. Date-times are UTC and floats use the decimal point unless a test says otherwise.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "processed/jaeger_builders.h"
#include "processed/operation_naming.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "support/settings.h"
#include "utils/report.h"

namespace vandrel::testing {

class StatsTest : public ::testing::Test {
 protected:
  Trace build(JaegerItem item, uint64_t source_file_id = 0) {
    Trace trace = traces.build(item, source_file_id, report);
    naming.name(trace);
    return trace;
  }
  Trace trace(std::string id, const std::vector<TreeSpan>& spans) {
    return build(tree_item(std::move(id), spans));
  }

  testing_support::ScopedTzOffset utc{0};
  testing_support::ScopedCommaFloat point{false};
  RunReport report;
  TraceBuilder traces{SpanOptions{}};
  OperationNaming naming{SpanOptions{}};
};

}  // namespace vandrel::testing
