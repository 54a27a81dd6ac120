/*
 * Turns Jaeger spans into Spans and checks both the single fields and the tree they form.
 * from_jaeger converts one span on its own; Spans::build_spans converts a whole item, links
 * parents by span id, looks for the one root and marks leaves and the spans that lead up to that
 * root. Traces with missing parents, several roots or reference loops are still built, and the
 * last two are reported in the Issues section. Bad tag or log values and a second parent reference
 * are fatal, since no Leniency is given.
 */
#include "processed/span.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "processed/jaeger_builders.h"
#include "support/report_sections.h"
#include "support/settings.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using testing_support::ScopedTzOffset;
using testing_support::section_text;

// The options apply to later builds only, so a test can build one item with text details and then,
// after changing the option, without them.
class SpansTest : public ::testing::Test {
 protected:
  // The process map is gone when this returns, while tests go on reading the processes of the
  // spans. These pointers rely on the cache, a member of the fixture, and not on the map. The item
  // is passed by reference and may be changed by the build.
  std::pair<Spans, std::vector<std::string>> build(JaegerItem& item) {
    const ProcessMap map = processes.build_process_map(item.processes, report);
    SpanContext context{map, options, report};
    return Spans::build_spans(item, context);
  }
  // Converts a span without any tree around it. With the default empty map the span has no
  // process.
  Span make(JaegerSpan& span, const ProcessMap& map = {}) {
    SpanContext context{map, options, report};
    return from_jaeger(span, context);
  }
  std::string issues() const { return section_text(report, "Issues"); }

  // Declared first, so the zero offset is set before the other members are made and lasts until
  // they are gone.
  ScopedTzOffset utc{0};
  RunReport report;
  ProcessCache processes;
  SpanOptions options;
};

// This and the next two helpers pull one field out of all spans, so that a test can compare the
// whole tree in one line and a failure prints it in full.
std::vector<Position> positions(const Spans& spans) {
  std::vector<Position> out;
  for (const Span& s : spans.items) out.push_back(s.position);
  return out;
}
std::vector<bool> leaves(const Spans& spans) {
  std::vector<bool> out;
  for (const Span& s : spans.items) out.push_back(s.is_leaf);
  return out;
}
std::vector<bool> rooted(const Spans& spans) {
  std::vector<bool> out;
  for (const Span& s : spans.items) out.push_back(s.rooted);
  return out;
}
// The span ids on the ancestor path of span `idx`, top-most first.
std::vector<std::string> chain_ids(const Spans& spans, uint32_t idx) {
  // Needs spans built with text details: without them details is null and the ids cannot be read.
  std::vector<uint32_t> path;
  ancestor_path(spans, idx, path);
  std::vector<std::string> ids;
  for (uint32_t i : path) ids.push_back(spans.items[i].details->span_id);
  return ids;
}

const std::string kTwoRootsLine =
    "Found a trace 't1'with 2 roots (expected exactly 1 root)\n\tfull trace has 2 spans.";

TEST_F(SpansTest, ChainOfThreeSpans) {
  JaegerItem it = item("t1", {span("A", "a"), span("B", "b", "A"), span("C", "c", "B")},
                       {{"p1", process_value("svc")}});
  auto [spans, missing] = build(it);
  EXPECT_EQ(positions(spans),
            (std::vector{Position::root(), Position::parent(0), Position::parent(1)}));
  EXPECT_EQ(spans.root_idx, 0u);
  EXPECT_EQ(leaves(spans), (std::vector{false, false, true}));
  EXPECT_EQ(rooted(spans), (std::vector{true, true, true}));
  EXPECT_TRUE(missing.empty());
  // The path includes the span itself as its last entry.
  EXPECT_EQ(chain_ids(spans, 2), (std::vector<std::string>{"A", "B", "C"}));
  // All spans share the trace's one Process.
  ASSERT_NE(spans.items[0].process, nullptr);
  EXPECT_EQ(spans.items[0].process, spans.items[2].process);
  EXPECT_EQ(spans.items[0].process_name(), "svc");
  EXPECT_EQ(issues(), "");
}

TEST_F(SpansTest, AncestorPathBeyondTheSpansIsFatal) {
  JaegerItem it = item("t1", {span("A", "a"), span("B", "b", "A")});
  // Two spans have the indexes 0 and 1, so the index 2 used below is the first one out of range.
  const Spans spans = build(it).first;
  std::vector<uint32_t> path;
  EXPECT_EQ(fatal_message([&] { ancestor_path(spans, 2, path); }),
            "Provided index exceeds the available spans");
}

// Without trace text files, what only they show is dropped while building; what the
// statistics read stays.
TEST_F(SpansTest, WithoutTextDetailsOnlyWhatStatisticsReadIsKept) {
  JaegerSpan a = span("A", "/accounts/1234567", std::nullopt, 5, 7);
  a.tags = {kind_tag("server"), status_tag(503), tag("component", jtext("grpc"))};
  // Five logs, of which two count as error logs. The fourth ends with the level INFO and is
  // dropped although it also says ERROR; the fifth ends with ERROR and is kept although it starts
  // with INFO.
  a.logs = {error_log("boom", 1), JaegerLog{2, {tag("level", jtext("INFO"))}},
            JaegerLog{3, {tag("message", jtext("no level"))}},
            JaegerLog{4, {tag("level", jtext("ERROR")), tag("level", jtext("INFO"))}},
            JaegerLog{5,
                      {tag("level", jtext("INFO")), tag("message", jtext("late")),
                       tag("level", jtext("ERROR"))}}};
  JaegerItem it = item("t1", {a, span("B", "b", "A")}, {{"p1", process_value("svc")}});
  // Copied before the first build, because building may take texts out of the item it is given.
  // The second build must start from the same input.
  JaegerItem copy = it;
  const auto [full, full_missing] = build(it);
  options.keep_text_details = false;
  const auto [lean, lean_missing] = build(copy);

  ASSERT_EQ(lean.items.size(), 2u);
  const Span& s = lean.items[0];
  EXPECT_EQ(s.details, nullptr);  // no span id, original name or attributes
  ASSERT_EQ(s.logs.size(), 2u);   // (the last level field of a log counts)
  EXPECT_EQ(s.logs[0].msg, "boom");
  EXPECT_EQ(s.logs[1].msg, "late");
  EXPECT_EQ(s.logs[1].timestamp, 5);
  EXPECT_EQ(s.operation_name, "/accounts/1234567");  // (unified by the naming step)
  EXPECT_EQ(s.span_kind, "server");
  EXPECT_EQ(s.http_status_code, 503);
  EXPECT_EQ(s.process_name(), "svc");
  EXPECT_EQ(s.start_dt, full.items[0].start_dt);
  EXPECT_EQ(s.duration_micros, 7);
  // The tree is linked before the ids go.
  EXPECT_EQ(positions(lean), positions(full));
  EXPECT_EQ(leaves(lean), leaves(full));
  EXPECT_EQ(rooted(lean), rooted(full));
  EXPECT_EQ(lean.root_idx, 0u);

  ASSERT_NE(full.items[0].details, nullptr);
  EXPECT_EQ(full.items[0].details->span_id, "A");
  // The status and the kind have fields of their own and are not repeated among the attributes.
  EXPECT_EQ(full.items[0].details->attributes, (Attributes{{"component", "grpc"}}));
  EXPECT_EQ(full.items[0].logs.size(), 5u);
}

TEST_F(SpansTest, SelfReferenceIsRootAndMissingParentsAreCollected) {
  // A names itself as its parent and becomes the root. B, D and E name spans that are not in the
  // trace, and C hangs below B.
  JaegerItem it = item("t1", {span("A", "a", "A"), span("B", "b", "gone"), span("C", "c", "B"),
                              span("D", "d", "gone"), span("E", "e", "x2")});
  auto [spans, missing] = build(it);
  EXPECT_EQ(positions(spans),
            (std::vector{Position::root(), Position::missing_parent(), Position::parent(1),
                         Position::missing_parent(), Position::missing_parent()}));
  EXPECT_EQ(spans.root_idx, 0u);
  // One entry for each span with a missing parent, in span order, so "gone" appears twice.
  EXPECT_EQ(missing, (std::vector<std::string>{"gone", "gone", "x2"}));
  // C has a parent in the trace but is still not rooted, because its path ends at B and not at the
  // root.
  EXPECT_EQ(rooted(spans), (std::vector{true, false, false, false, false}));
  EXPECT_EQ(leaves(spans), (std::vector{true, false, true, true, true}));
  // The path stops at B, the highest ancestor that is in the trace.
  EXPECT_EQ(chain_ids(spans, 2), (std::vector<std::string>{"B", "C"}));
  EXPECT_EQ(spans.items[0].process, nullptr);  // no process "p1" in the map
  EXPECT_EQ(spans.items[0].process_name(), "-");
}

// With two candidates neither is chosen: the root index stays empty, and even the two root spans
// themselves are not marked as rooted.
TEST_F(SpansTest, TwoRootsAreReportedAndNothingIsRooted) {
  JaegerItem it = item("t1", {span("A", "a"), span("B", "b")});
  auto [spans, missing] = build(it);
  EXPECT_FALSE(spans.root_idx.has_value());
  EXPECT_EQ(rooted(spans), (std::vector{false, false}));
  EXPECT_EQ(issues(), kTwoRootsLine);
}

// An item without spans is no error. It gives an empty result and the same kind of line as a trace
// with too many roots.
TEST_F(SpansTest, EmptyItemReportsZeroRoots) {
  JaegerItem it = item("t0", {});
  auto [spans, missing] = build(it);
  EXPECT_TRUE(spans.items.empty());
  EXPECT_FALSE(spans.root_idx.has_value());
  EXPECT_EQ(issues(),
            "Found a trace 't0'with 0 roots (expected exactly 1 root)\n\tfull trace has 0 spans.");
}

TEST_F(SpansTest, RepeatedSpanIdGivesTheLowerIndexAsParent) {
  JaegerItem it =
      item("t1", {span("R", "r"), span("X", "x1", "R"), span("X", "x2", "R"), span("C", "c", "X")});
  auto [spans, missing] = build(it);
  // The id X stands for the indexes 1 and 2. C is linked to 1, so the span at index 2 gets no
  // child and stays a leaf.
  EXPECT_EQ(spans.items[3].position, Position::parent(1));
  EXPECT_EQ(leaves(spans), (std::vector{false, false, true, true}));
}

// Both references name the same span A, so there would be no doubt about the parent. Strictly, the
// number of references alone decides.
TEST_F(SpansTest, TwoReferencesAreFatal) {
  JaegerSpan b = span("B", "b", "A");
  b.references.push_back({"FOLLOWS_FROM", "t1", "A"});
  JaegerItem it = item("t1", {span("A", "a"), b});
  EXPECT_EQ(fatal_message([&] { build(it); }), "Span 'B' has 2 parent-references.");
}

TEST_F(SpansTest, ParentLoopsAreReportedAndNotRooted) {
  // R is the root; A and B name each other; C hangs below the loop.
  JaegerItem it = item("t1", {span("R", "r"), span("A", "a", "B"), span("B", "b", "A"),
                              span("C", "c", "A"), span("D", "d", "R")});
  auto [spans, missing] = build(it);
  EXPECT_EQ(spans.root_idx, 0u);
  // D is still rooted: a loop affects just its own spans and those below it, not the rest of the
  // trace.
  EXPECT_EQ(rooted(spans), (std::vector{true, false, false, false, true}));
  EXPECT_EQ(leaves(spans), (std::vector{false, false, false, true, true}));
  EXPECT_EQ(issues(), "Found a trace 't1' with a parent-reference loop");
  // Going up from C leads to A and then B, whose parent A has been visited already. The walk ends
  // there instead of circling, which makes B the top-most entry.
  EXPECT_EQ(chain_ids(spans, 3), (std::vector<std::string>{"B", "A", "C"}));
}

TEST_F(SpansTest, LoopLineFollowsTheRootsLineOncePerTrace) {
  // Two separate loops, A with B and C with D, beside the two roots E and F. Both loops together
  // give a single line.
  JaegerItem it = item("t1", {span("A", "a", "B"), span("B", "b", "A"), span("C", "c", "D"),
                              span("D", "d", "C"), span("E", "e"), span("F", "f")});
  auto [spans, missing] = build(it);
  EXPECT_FALSE(spans.root_idx.has_value());
  EXPECT_EQ(issues(),
            "Found a trace 't1'with 2 roots (expected exactly 1 root)\n\tfull trace has 6 "
            "spans.\nFound a trace 't1' with a parent-reference loop");
}

// The chain is deep enough that one nested call for each level could exhaust the stack, so marking
// and path finding have to work in loops.
TEST_F(SpansTest, DeepChainIsRootedWithoutRecursion) {
  constexpr uint32_t kDepth = 100000;
  std::vector<JaegerSpan> jspans;
  jspans.reserve(kDepth);
  jspans.push_back(span("s0", "op"));
  for (uint32_t i = 1; i < kDepth; ++i) {
    jspans.push_back(span("s" + std::to_string(i), "op", "s" + std::to_string(i - 1)));
  }
  // Spans listed deepest first make every walk start at the bottom of the chain.
  std::reverse(jspans.begin(), jspans.end());
  JaegerItem it = item("deep", std::move(jspans));
  auto [spans, missing] = build(it);
  // After the reversal s0, the only span without a parent, is the last one, at index 99999, and
  // the deepest span is at index 0.
  EXPECT_EQ(spans.root_idx, kDepth - 1);
  size_t rooted_count = 0, leaf_count = 0;
  for (const Span& s : spans.items) {
    rooted_count += s.rooted;
    leaf_count += s.is_leaf;
  }
  EXPECT_EQ(rooted_count, kDepth);
  EXPECT_EQ(leaf_count, 1u);
  EXPECT_TRUE(spans.items[0].is_leaf);
  EXPECT_EQ(chain_ids(spans, 0).size(), kDepth);
}

TEST_F(SpansTest, FromJaegerFields) {
  const ProcessMap map =
      processes.build_process_map(jprocesses({{"p1", process_value("svc")}}), report);
  JaegerSpan j = span("id1", "/accounts/1234567/details", std::nullopt, 1500, 42);
  Span s = make(j, map);
  ASSERT_NE(s.details, nullptr);
  EXPECT_EQ(s.details->span_id, "id1");
  EXPECT_EQ(s.operation_name, "/accounts/1234567/details");  // (unified by the naming step)
  EXPECT_FALSE(s.details->full_operation_name.has_value());
  EXPECT_EQ(s.start_dt, micros_to_datetime(1500));
  EXPECT_EQ(s.duration_micros, 42);
  // A single conversion knows nothing of the other spans. The position, the leaf mark and the
  // rooted mark keep these starting values until build_spans links the tree.
  EXPECT_EQ(s.position, Position::missing_parent());
  EXPECT_FALSE(s.is_leaf);
  EXPECT_FALSE(s.rooted);
  EXPECT_EQ(s.process, map.at("p1"));

  // The process id "other" is not in the map. The span is still converted and just gets no
  // process.
  JaegerSpan plain = span("id2", "/accounts/12345/details", std::nullopt, 0, 0, "other");
  Span p = make(plain, map);
  EXPECT_EQ(p.operation_name, "/accounts/12345/details");
  EXPECT_FALSE(p.details->full_operation_name.has_value());
  EXPECT_EQ(p.process, nullptr);
}

TEST_F(SpansTest, TagsBecomeStatusKindAndAttributes) {
  JaegerSpan j = span("a", "op");
  // The status, the kind and "component" come twice, and the later value counts each time.
  j.tags = {tag("http.status_code", juint(404)),
            tag("error", jbool(true)),
            tag("span.kind", jtext("client")),
            tag("component", jtext("net/http")),
            tag("ratio", jdouble(2.5)),
            tag("http.status_code", juint(503)),
            tag("span.kind", jtext("server")),
            tag("component", jtext("grpc")),
            tag("nothing", jnull())};
  Span s = make(j);
  EXPECT_EQ(s.http_status_code, 503);
  EXPECT_EQ(s.span_kind, "server");
  // A repeated key keeps the place of its first appearance and takes the later value, so
  // "component" stays second but says "grpc". Values that are no text are stored as their JSON
  // text, null included.
  EXPECT_EQ(s.details->attributes,
            (Attributes{
                {"error", "true"}, {"component", "grpc"}, {"ratio", "2.5"}, {"nothing", "null"}}));
}

// The strict reading accepts a status only as a number and a kind only as a text, and the messages
// show the type of the value found.
TEST_F(SpansTest, BadStatusOrKindTagsAreFatal) {
  JaegerSpan text_status = span("a", "op");
  text_status.tags = {tag("http.status_code", jtext("503"))};
  EXPECT_EQ(fatal_message([&] { make(text_status); }),
            "The key 'http.status_code' does not contain a number. Value = String(\"503\")");
  JaegerSpan number_kind = span("a", "op");
  number_kind.tags = {tag("span.kind", juint(1))};
  EXPECT_EQ(fatal_message([&] { make(number_kind); }),
            "The key 'span.kind' does not contain a string. Value = Number(1)");
}

TEST_F(SpansTest, ManyTagsKeepUniqueKeysWithTheLatestValue) {
  JaegerSpan j = span("a", "op");
  constexpr int kTags = 10000;
  // The 10000 tags use 5000 keys twice. For example, k7 is set to v7 at i = 7 and to v5007 at i =
  // 5007, and the second value must replace the first in its old place.
  for (int i = 0; i < kTags; ++i) {
    j.tags.push_back(tag("k" + std::to_string(i % 5000), jtext("v" + std::to_string(i))));
  }
  Span s = make(j);
  const Attributes& attributes = s.details->attributes;
  ASSERT_EQ(attributes.size(), 5000u);
  for (int i = 0; i < 5000; ++i) {
    EXPECT_EQ(attributes[i].first, "k" + std::to_string(i));
    EXPECT_EQ(attributes[i].second, "v" + std::to_string(i + 5000));
  }
}

TEST_F(SpansTest, LogsKeepLevelAndShortenLongMessages) {
  const std::string ascii150(150, 'x');
  std::string two_byte60;
  for (int i = 0; i < 60; ++i) two_byte60 += "\u00e9";
  // The substr call counts bytes: 20 bytes are 10 whole two-byte characters, so the text has 109
  // characters. The cut comes after the 100th, which leaves 99 times "y" and one two-byte
  // character that is not split.
  const std::string ascii99_then_two_byte = std::string(99, 'y') + two_byte60.substr(0, 20);
  // Exactly at the limit, so it must come back unchanged and without the suffix.
  const std::string exactly100(100, 'z');

  JaegerSpan j = span("a", "op");
  auto add_log = [&](int64_t ts, std::vector<JaegerTag> fields) {
    j.logs.push_back(JaegerLog{ts, std::move(fields)});
  };
  add_log(7, {tag("level", jtext("ERROR")), tag("message", jtext(ascii150))});
  add_log(8, {tag("message", jtext(two_byte60))});
  // The field "event" holds a number and is accepted: only the level and the message have to be
  // texts.
  add_log(9, {tag("message", jtext(ascii99_then_two_byte)), tag("event", juint(1))});
  // Both fields are repeated, and the last value of each counts: the message of 100 characters and
  // the level "b".
  add_log(10, {tag("message", jtext("first")), tag("message", jtext(exactly100)),
               tag("level", jtext("a")), tag("level", jtext("b"))});
  // A log without fields is kept with its timestamp and with an empty level and message.
  add_log(11, {});
  Span s = make(j);
  ASSERT_EQ(s.logs.size(), 5u);
  EXPECT_EQ(s.logs[0].timestamp, 7);
  EXPECT_EQ(s.logs[0].level, "ERROR");
  EXPECT_EQ(s.logs[0].msg, std::string(100, 'x') + "...TRUNCATED");
  EXPECT_EQ(s.logs[1].level, "");
  EXPECT_EQ(s.logs[1].msg, two_byte60 + "...TRUNCATED");
  EXPECT_EQ(s.logs[2].msg, std::string(99, 'y') + "\u00e9...TRUNCATED");
  EXPECT_EQ(s.logs[3].msg, exactly100);
  EXPECT_EQ(s.logs[3].level, "b");
  EXPECT_EQ(s.logs[4].timestamp, 11);
  EXPECT_EQ(s.logs[4].level, "");
  EXPECT_EQ(s.logs[4].msg, "");
}

// Also in logs that are not kept (without trace text files, all but error logs).
TEST_F(SpansTest, NonTextLogFieldsAreFatal) {
  // Neither log here is an error log, so the second round covers logs that would be dropped. Their
  // fields must be checked before that decision, or bad input would pass unnoticed whenever text
  // details are off.
  for (const bool keep_text_details : {true, false}) {
    options.keep_text_details = keep_text_details;
    JaegerSpan bad_message = span("a", "op");
    bad_message.logs.push_back(JaegerLog{1, {tag("message", jobject({{"k", juint(1)}}))}});
    EXPECT_EQ(fatal_message([&] { make(bad_message); }),
              "Invalid type of string-field Object {\"k\": Number(1)}");
    JaegerSpan bad_level = span("a", "op");
    // A level that is present but null is fatal, unlike an absent level, which just stays empty.
    bad_level.logs.push_back(JaegerLog{1, {tag("level", jnull())}});
    EXPECT_EQ(fatal_message([&] { make(bad_level); }), "Invalid type of string-field Null");
  }
}

}  // namespace
}  // namespace vandrel
