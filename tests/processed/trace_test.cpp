/*
 * Checks how a Jaeger item becomes a trace with derived times, root call and missing parents, how
 * that trace prints as text, and how its file name is made. The fixture tests pass small items
 * through a builder and then a naming step, and compare the fields or text that come out. Builder,
 * naming and report last for one test, so traces made in the same test can share state while the
 * next test starts afresh.
 */
#include "processed/trace.h"

#include <gtest/gtest.h>

#include <limits>

#include "processed/jaeger_builders.h"
#include "processed/operation_naming.h"
#include "processed/trace_builder.h"
#include "support/report_sections.h"
#include "support/settings.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;

using testing_support::ScopedTzOffset;
using testing_support::section_text;

class TraceTest : public ::testing::Test {
 protected:
  // Built and named, as a run makes its traces.
  Trace one_trace(JaegerItem it, uint64_t source_file_id = 0) {
    Trace trace = builder.build(it, source_file_id, report);
    naming.name(trace);
    return trace;
  }

  // Fixes the zone offset at zero because the expected texts spell out clock times, such as
  // 22:13:20 for 1,700,000,000 seconds. Declared first, it is in place before the builder and
  // naming are constructed.
  ScopedTzOffset utc{0};
  RunReport report;
  TraceBuilder builder{SpanOptions{}};
  OperationNaming naming{SpanOptions{}};
};

TEST_F(TraceTest, SingleSpanTrace) {
  const Trace t = one_trace(
      item("t1", {span("A", "o", std::nullopt, 1000, 250)}, {{"p1", process_value("S")}}), 4);
  EXPECT_EQ(t.trace_id, "t1");
  EXPECT_EQ(t.source_file_id, 4u);
  EXPECT_EQ(t.root_call, "S/o");
  EXPECT_EQ(t.duration_micros, 250);
  EXPECT_EQ(t.time_to_respond_micros, 250);
  EXPECT_EQ(t.start_dt, micros_to_datetime(1000));
  EXPECT_EQ(t.end_dt, micros_to_datetime(1250));
  EXPECT_FALSE(t.is_incomplete());
}

TEST_F(TraceTest, TimesSpanAllSpansAndRespondTimeIsTheRoots) {
  // The root runs from 100 to 150 and its child from 120 to 200, so the trace covers 100 to 200
  // while the response time stays at the root's 50. Listing the child first shows that the root
  // need not lead the list.
  const Trace t =
      one_trace(item("t1", {span("B", "b", "A", 120, 80), span("A", "a", std::nullopt, 100, 50)}));
  EXPECT_EQ(t.duration_micros, 100);
  EXPECT_EQ(t.time_to_respond_micros, 50);
  EXPECT_EQ(t.start_dt, micros_to_datetime(100));
  EXPECT_EQ(t.end_dt, micros_to_datetime(200));
  EXPECT_EQ(t.root_call, "-/a");  // no process map entry
}

TEST_F(TraceTest, WithoutUniqueRootOrWithMissingParents) {
  const Trace two_roots = one_trace(
      item("t1", {span("A", "a", std::nullopt, 0, 30), span("B", "b", std::nullopt, 0, 70)}));
  EXPECT_EQ(two_roots.root_call, "_UNKNOWN_");
  // Both spans start at 0; without a unique root the response time is the 30 of the first one
  // listed, not the longer 70.
  EXPECT_EQ(two_roots.time_to_respond_micros, 30);

  // Z is named as a parent but is no span of the item, so its id is reported as missing.
  const Trace incomplete =
      one_trace(item("t2", {span("A", "a", std::nullopt, 0, 1), span("B", "b", "Z", 0, 1)}));
  EXPECT_TRUE(incomplete.is_incomplete());
  EXPECT_EQ(incomplete.missing_span_ids, std::vector<std::string>{"Z"});
}

TEST_F(TraceTest, ItemWithoutSpansIsFatalAfterTheIssuesLine) {
  // The error text does not name the trace, so the report line has to be written before the build
  // gives up.
  EXPECT_EQ(fatal_message([&] { one_trace(item("empty", {})); }),
            "Could not find an earliest span");
  EXPECT_EQ(section_text(report, "Issues"),
            "Found a trace 'empty'with 0 roots (expected exactly 1 root)\n\tfull trace has 0 "
            "spans.");
}

TEST_F(TraceTest, TimeArithmeticWraps) {
  // start + duration passes the 64-bit limit and wraps to a negative instant.
  const int64_t start = 8'200'000'000'000'000'000;
  // Each value fits a signed 64-bit integer, but their sum, 17,200,000,000,000,000,000, does not;
  // less 2^64 it is -1,246,744,073,709,551,616. Subtracting the start wraps back to the original
  // duration, so that field is expected unchanged.
  const int64_t duration = 9'000'000'000'000'000'000;
  const Trace t = one_trace(item("t1", {span("A", "a", std::nullopt, start, duration)}));
  EXPECT_EQ(t.end_dt, micros_to_datetime(-1'246'744'073'709'551'616));
  EXPECT_EQ(t.duration_micros, duration);
}

// The builder remembers the processes it built: the traces of a run share them.
TEST_F(TraceTest, TracesOfOneBuilderShareEqualProcesses) {
  const Trace a = one_trace(item("a", {span("A", "x")}, {{"p1", process_value("S")}}));
  // The key differs, p7 against p1, while the process content is the same, so sharing has to go by
  // content.
  const Trace b = one_trace(
      item("b", {span("B", "y", std::nullopt, 0, 0, "p7")}, {{"p7", process_value("S")}}));
  // Two null processes would compare equal in the next check, so this one must stop the test.
  ASSERT_NE(a.spans.items[0].process, nullptr);
  EXPECT_EQ(a.spans.items[0].process, b.spans.items[0].process);
}

TEST(TraceBaseName, FileNameStaysOneComponentInTheFolder) {
  const std::filesystem::path folder = "/data/Traces";
  // Each separator turns into one underscore, so ../x becomes .._x. The ids . and .. get a leading
  // underscore because a path reads them as the folder itself and its parent; three dots have no
  // such meaning and stay.
  const std::pair<const char*, const char*> cases[] = {
      {"abc123", "abc123"}, {"a/b\\c", "a_b_c"}, {"/", "_"},     {"", "_"},
      {".", "_."},          {"..", "_.."},       {"...", "..."}, {"../x", ".._x"},
  };
  for (const auto& [id, name] : cases) {
    Trace t;
    t.trace_id = id;
    const std::filesystem::path p = t.base_name(folder);
    EXPECT_EQ(p.parent_path(), folder) << id;
    EXPECT_EQ(p.filename().string(), name) << id;
  }
}

TEST_F(TraceTest, PrettyTextGolden) {
  // The seven digits become a placeholder in the operation name and the received name is kept
  // beside it; db.query is not changed, so its full name prints as None.
  JaegerSpan a = span("a", "GET /accounts/1234567", std::nullopt, 1'700'000'000'123'000, 500);
  a.tags = {tag("span.kind", jtext("server")), tag("http.status_code", juint(200)),
            tag("component", jtext("net/http"))};
  a.logs.push_back(JaegerLog{1'700'000'000'123'100,
                             {tag("level", jtext("ERROR")), tag("message", jtext("boom \"x\""))}});
  // Starting 456 microseconds after the root and lasting 100, this span ends the trace at 556,
  // while the root responds after 500. Its process key has no map entry, hence the None.
  JaegerSpan b = span("b", "db.query", "a", 1'700'000'000'123'456, 100, "nowhere");
  const Trace t =
      one_trace(item("t1", {a, b},
                     {{"p1", process_value("svc", {{"hostname", "host1"}, {"ip", "10.0.0.1"}})}}),
                3);

  // Compared byte for byte, including indentation and the lack of a final newline. Fractions of a
  // second take three digits for whole milliseconds and six otherwise, as in .123 and .123556.
  const std::string expected = R"(Trace {
    trace_id: "t1",
    source_file_id: 3,
    root_call: "svc/GET /accounts/{ACCOUNT}",
    start_dt: 2023-11-14T22:13:20.123,
    end_dt: 2023-11-14T22:13:20.123556,
    duration_micros: 556,
    time_to_respond_micros: 500,
    missing_span_ids: [],
    spans: Spans {
        items: [
            Span {
                process: Some(
                    Process {
                        name: "svc",
                        server_name: "host1",
                        ip: "10.0.0.1",
                        jaeger_version: "",
                        telemetry_sdk_language: "",
                        telemetry_sdk_name: "",
                        telemetry_sdk_version: "",
                    },
                ),
                position: Root,
                is_leaf: false,
                rooted: true,
                span_id: "a",
                operation_name: "GET /accounts/{ACCOUNT}",
                full_operation_name: Some(
                    "GET /accounts/1234567",
                ),
                start_dt: 2023-11-14T22:13:20.123,
                duration_micros: 500,
                span_kind: Some(
                    "server",
                ),
                http_status_code: Some(
                    200,
                ),
                attributes: {
                    "component": "net/http",
                },
                logs: [
                    Log {
                        timestamp: 1700000000123100,
                        level: "ERROR",
                        msg: "boom \"x\"",
                    },
                ],
            },
            Span {
                process: None,
                position: Parent(
                    0,
                ),
                is_leaf: true,
                rooted: true,
                span_id: "b",
                operation_name: "db.query",
                full_operation_name: None,
                start_dt: 2023-11-14T22:13:20.123456,
                duration_micros: 100,
                span_kind: None,
                http_status_code: None,
                attributes: {},
                logs: [],
            },
        ],
        root_idx: Some(
            0,
        ),
    },
})";
  EXPECT_EQ(trace_to_pretty_text(t), expected);
}

TEST_F(TraceTest, PrettyTextOfMissingParentsAndWholeSeconds) {
  // The first span ends 1500 microseconds past the full second and the other, with its negative
  // duration, at 2000 - 1000 = 1000, so the trace ends at .001500.
  const Trace t = one_trace(item("t\n1", {span("a", "o", "zz", 1'700'000'000'000'000, 1500),
                                          span("b", "o", "a", 1'700'000'000'002'000, -1000)}));
  const std::string text = trace_to_pretty_text(t);
  // The leading newline and spaces tie each search text to a line at its exact depth, which tells
  // the start_dt of the trace from that of a span.
  EXPECT_NE(text.find("\n    trace_id: \"t\\n1\",\n"), std::string::npos);
  EXPECT_NE(text.find("\n    start_dt: 2023-11-14T22:13:20,\n"), std::string::npos);
  EXPECT_NE(text.find("\n    end_dt: 2023-11-14T22:13:20.001500,\n"), std::string::npos);
  EXPECT_NE(text.find("\n    missing_span_ids: [\n        \"zz\",\n    ],\n"), std::string::npos);
  EXPECT_NE(text.find("\n                position: MissingParent,\n"), std::string::npos);
  EXPECT_NE(text.find("\n                start_dt: 2023-11-14T22:13:20.002,\n"), std::string::npos);
  EXPECT_NE(text.find("\n                duration_micros: -1000,\n"), std::string::npos);
  EXPECT_NE(text.find("\n        root_idx: None,\n    },\n}"), std::string::npos);
  EXPECT_EQ(text.back(), '}');
}

}  // namespace
}  // namespace vandrel
