/*
 * Packs a Trace into a PackedTrace, unpacks it again and compares the result with the original
 * field by field. The values are chosen at the edges of their types: extreme and negative times,
 * empty texts, a text with a zero byte, absent optional fields and spans without a process.
 * Processes are compared by pointer, since packing must keep referring to those in the shared
 * ProcessStore instead of copying them.
 */
#include "processed/packed_trace.h"

#include <gtest/gtest.h>

#include <limits>
#include <memory>
#include <string>

namespace vandrel {
namespace {

// Compares field by field, so a failure names the field that differs. A field added to Span needs
// a line here, or its loss in packing would go unnoticed.
void expect_same_span(const Span& a, const Span& b) {
  EXPECT_EQ(a.process, b.process);  // the very same Process
  EXPECT_EQ(a.position, b.position);
  EXPECT_EQ(a.is_leaf, b.is_leaf);
  EXPECT_EQ(a.rooted, b.rooted);
  // This has to be an ASSERT: with details on one side only, the code below would dereference a
  // null pointer. It ends just this helper, and the calling test goes on with the next span.
  ASSERT_EQ(a.details == nullptr, b.details == nullptr);
  if (a.details) {
    EXPECT_EQ(*a.details, *b.details);
  }
  EXPECT_EQ(a.operation_name, b.operation_name);
  EXPECT_EQ(a.start_dt, b.start_dt);
  EXPECT_EQ(a.duration_micros, b.duration_micros);
  EXPECT_EQ(a.span_kind, b.span_kind);
  EXPECT_EQ(a.http_status_code, b.http_status_code);
  // Stops before the loop when the sizes differ, because the loop indexes both lists by the size
  // of the first.
  ASSERT_EQ(a.logs.size(), b.logs.size());
  for (size_t i = 0; i < a.logs.size(); ++i) {
    EXPECT_EQ(a.logs[i].timestamp, b.logs[i].timestamp);
    EXPECT_EQ(a.logs[i].level, b.logs[i].level);
    EXPECT_EQ(a.logs[i].msg, b.logs[i].msg);
  }
}

void expect_same_trace(const Trace& a, const Trace& b) {
  EXPECT_EQ(a.trace_id, b.trace_id);
  EXPECT_EQ(a.source_file_id, b.source_file_id);
  EXPECT_EQ(a.root_call, b.root_call);
  EXPECT_EQ(a.start_dt, b.start_dt);
  EXPECT_EQ(a.end_dt, b.end_dt);
  EXPECT_EQ(a.duration_micros, b.duration_micros);
  EXPECT_EQ(a.time_to_respond_micros, b.time_to_respond_micros);
  EXPECT_EQ(a.missing_span_ids, b.missing_span_ids);
  EXPECT_EQ(a.named, b.named);
  EXPECT_EQ(a.processes, b.processes);  // the spans' processes stay where they are kept
  EXPECT_EQ(a.spans.root_idx, b.spans.root_idx);
  ASSERT_EQ(a.spans.items.size(), b.spans.items.size());
  for (size_t i = 0; i < a.spans.items.size(); ++i) {
    // Adds the span's index to any failure message from the helper, which otherwise would not tell
    // which span differs.
    SCOPED_TRACE(i);
    expect_same_span(a.spans.items[i], b.spans.items[i]);
  }
}

TEST(PackedTrace, UnpacksToTheSameTrace) {
  constexpr int64_t kMin = std::numeric_limits<int64_t>::min();
  constexpr int64_t kMax = std::numeric_limits<int64_t>::max();
  // The spans hold plain pointers to the interned processes, so the store must live as long as
  // they are used. The trace shares its ownership.
  const auto store = std::make_shared<ProcessStore>();
  Process named_a;
  named_a.name = "svc-a";
  named_a.server_name = "host";
  named_a.ip = "10.0.0.1";
  Process named_b;
  named_b.name = "svc-b";
  const Process* a = store->intern(named_a);
  const Process* b = store->intern(named_b);

  Trace trace;
  trace.processes = store;
  trace.trace_id = "4bf92f3577b34da6a3ce929d0e0e4736";
  // A value beyond 32 bits, so an id narrowed on the way would come back as 0.
  trace.source_file_id = uint64_t{1} << 40;
  trace.root_call = "svc-a/GET /api";
  trace.start_dt = DateTime{-1};
  trace.end_dt = DateTime{kMax};
  trace.duration_micros = kMin;
  trace.time_to_respond_micros = 0;
  trace.missing_span_ids = {"00f067aa0ba902b7", ""};
  trace.named = true;
  trace.spans.root_idx = 0;

  Span root;  // every optional field set, text details kept
  root.process = a;
  root.position = Position::root();
  root.rooted = true;
  root.operation_name = "GET /api";
  root.details.made().span_id = "00f067aa0ba902b8";
  root.details.made().full_operation_name = "GET /api/users/12345";
  root.start_dt = DateTime{1'700'000'000'000'000};
  root.duration_micros = 250;
  root.span_kind = "server";
  root.http_status_code = -32768;
  // The length is given explicitly because the text contains a zero byte. Built from the literal
  // alone, the string would end after "a".
  root.details.made().attributes = {{"http.method", "GET"}, {"", std::string("a\0b", 3)}};
  root.logs = {{kMax, "ERROR", "timeout after 3000 ms"}, {-5, "", ""}};
  Span child;  // nothing optional; a parent far down the list
  child.process = b;
  // The trace has five spans, so index 300 points at none of them. Packing must carry the number
  // through without looking the parent up.
  child.position = Position::parent(300);
  child.is_leaf = true;
  child.http_status_code = 200;
  Span orphan;  // no process, a missing parent
  orphan.position = Position::missing_parent();
  orphan.operation_name = std::string(200, 'x');
  // Repeated spans make the same process, texts and positions come up again after different ones,
  // so a value left over from the preceding span would show.
  trace.spans.items = {root, child, orphan, child, root};

  expect_same_trace(PackedTrace(trace).unpack(), trace);

  // A default trace has no spans, no process store and no optional values, and must come back just
  // as empty.
  const Trace empty;
  expect_same_trace(PackedTrace(empty).unpack(), empty);
}

}  // namespace
}  // namespace vandrel
