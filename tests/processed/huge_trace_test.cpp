// Huge traces from JSON text to processed spans: a parent chain 100,000 spans deep and a
// tree of 1,000,000 spans. Both are read and built without deep recursion and without
// per-span costs that grow with the trace.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "processed/operation_naming.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "raw/jaeger_document_reader.h"
#include "support/read_document.h"
#include "utils/report.h"

namespace vandrel {
namespace {

std::vector<JaegerItem> parse_ok(const std::string& json) {
  JaegerDocumentReader reader;
  testing_support::ReadDocument read = testing_support::read_document(reader, json);
  EXPECT_TRUE(read.ok) << read.error;
  return std::move(read.items);
}

// A span in the array form of its record (the compact form keeps the documents small);
// `parent` empty for the root.
void append_span(std::string& out, uint32_t id, const std::string& parent, int64_t start) {
  out += R"(["t",")";
  out += std::to_string(id);
  out += R"(",null,"op",[)";
  if (!parent.empty()) {
    out += R"(["CHILD_OF","t",")";
    out += parent;
    out += R"("]])";
  } else {
    out += ']';
  }
  out += ',';
  out += std::to_string(start);
  out += R"(,10,[],[],"p",null])";
}

std::string document(const std::string& spans) {
  return R"({"data":[{"traceID":"huge","processes":{"p":{"serviceName":"svc"}},"spans":[)" + spans +
         R"(]}],"total":1,"limit":0,"offset":0})";
}

class HugeTraceTest : public ::testing::Test {
 protected:
  Trace build(JaegerItem& item) {
    Trace trace = builder.build(item, 0, report);
    naming.name(trace);
    return trace;
  }

  RunReport report;
  TraceBuilder builder{SpanOptions{}};
  OperationNaming naming{SpanOptions{}};
};

TEST_F(HugeTraceTest, ParentChainOfOneHundredThousandSpans) {
  constexpr uint32_t kDepth = 100000;
  // Listed deepest first: every walk up the parents starts at the bottom of the chain.
  std::string spans;
  spans.reserve(kDepth * 60);
  for (uint32_t i = kDepth; i-- > 0;) {
    if (i + 1 < kDepth) spans += ',';
    append_span(spans, i, i == 0 ? "" : std::to_string(i - 1), 1000 + i);
  }
  std::vector<JaegerItem> items = parse_ok(document(spans));
  ASSERT_EQ(items.size(), 1u);
  const Trace trace = build(items[0]);
  EXPECT_FALSE(trace.is_incomplete());
  EXPECT_EQ(trace.root_call, "svc/op");
  EXPECT_EQ(trace.duration_micros, int64_t{kDepth - 1 + 10});
  const Spans& built = trace.spans;
  ASSERT_EQ(built.items.size(), kDepth);
  EXPECT_EQ(built.root_idx, kDepth - 1);
  size_t rooted = 0, leaves = 0;
  for (const Span& s : built.items) {
    rooted += s.rooted;
    leaves += s.is_leaf;
  }
  EXPECT_EQ(rooted, kDepth);
  EXPECT_EQ(leaves, 1u);
  std::vector<uint32_t> path;
  ancestor_path(built, 0, path);
  ASSERT_EQ(path.size(), kDepth);
  EXPECT_EQ(path.front(), kDepth - 1);
  EXPECT_EQ(path.back(), 0u);
  EXPECT_EQ(report.text().find("Found a trace"), std::string::npos);
}

TEST_F(HugeTraceTest, OneMillionSpansInAWideTree) {
  constexpr uint32_t kSpans = 1000000;
  constexpr uint32_t kFanOut = 1000;
  // Span 0 is the root; span i > 0 hangs under span (i - 1) / kFanOut.
  std::string spans;
  spans.reserve(kSpans * 50);
  for (uint32_t i = 0; i < kSpans; ++i) {
    if (i > 0) spans += ',';
    append_span(spans, i, i == 0 ? "" : std::to_string((i - 1) / kFanOut), i);
  }
  std::vector<JaegerItem> items = parse_ok(document(spans));
  spans = std::string();
  ASSERT_EQ(items.at(0).spans.size(), kSpans);
  const Trace trace = build(items[0]);
  const Spans& built = trace.spans;
  ASSERT_EQ(built.items.size(), kSpans);
  EXPECT_EQ(built.root_idx, 0u);
  EXPECT_FALSE(trace.is_incomplete());
  size_t rooted = 0, leaves = 0;
  for (const Span& s : built.items) {
    rooted += s.rooted;
    leaves += s.is_leaf;
  }
  EXPECT_EQ(rooted, kSpans);
  // Spans 0 .. 999 have children, all others are leaves.
  EXPECT_EQ(leaves, kSpans - 1000);
  EXPECT_EQ(built.items[kSpans - 1].position, Position::parent((kSpans - 2) / kFanOut));
  std::vector<uint32_t> path;
  ancestor_path(built, kSpans - 1, path);
  EXPECT_EQ(path, (std::vector<uint32_t>{0, (kSpans - 2) / kFanOut, kSpans - 1}));
  EXPECT_EQ(trace.duration_micros, int64_t{kSpans - 1 + 10});
}

}  // namespace
}  // namespace vandrel
