// The lenient readings of span tags, log fields, references and process entries: strictly each
// case is the fatal error it always was; leniently it reads on, and each use is counted.
#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include "processed/jaeger_builders.h"
#include "processed/process_map.h"
#include "processed/span.h"
#include "support/report_sections.h"
#include "utils/lenient.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using testing_support::section_lines;

// Reads deliberately odd Jaeger records twice, once strictly and once leniently, and compares the
// outcomes. A null Leniency pointer selects the strict reading, which must end in a fatal message;
// a Leniency built with true lets the reading go on and tallies what it had to accept. Span tests
// pass through make or Spans::build_spans with a SpanContext carrying that pointer, while the
// process test hands it to the ProcessCache constructor. Tallies add up over the calls sharing one
// Leniency, so tests that need separate counts create a new one.
class LenientSpansTest : public ::testing::Test {
 protected:
  // Converts one span on its own, without a trace around it. The context is rebuilt on each call,
  // so a change a test makes to options takes effect at the next call.
  Span make(JaegerSpan span, Leniency* leniency) {
    // Left empty: these tests look at tags and logs only, so the span's process id need not
    // resolve.
    const ProcessMap map;
    SpanContext context{map, options, report, leniency};
    return from_jaeger(span, context);
  }

  RunReport report;
  SpanOptions options;
};

TEST_F(LenientSpansTest, HttpStatusCodes) {
  // Accepted text is a plain decimal integer within the signed 64-bit range, which is then cut to
  // 16 bits: "65736" gives 65736 - 65536 = 200. A leading zero, "-0", a space or an exponent makes
  // the text no integer.
  const struct {
    JsonValue value;
    // An empty optional means that the tag was ignored and the span has no status.
    std::optional<int16_t> status;  // leniently
    // For a row without a strict error this reading is just a filler, whose tally must stay 0.
    LenientReading counted;
    std::string strict_error;  // "" when the strict reading takes it too
  } cases[] = {
      {juint(503), 503, LenientReading::BareTrace, ""},  // (nothing counted)
      {jtext("503"), 503, LenientReading::HttpStatusText,
       "The key 'http.status_code' does not contain a number. Value = String(\"503\")"},
      {jtext("-1"), -1, LenientReading::HttpStatusText, "does not contain a number."},
      {jtext("65736"), 200, LenientReading::HttpStatusText, "does not contain a number."},
      {jtext("0503"), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jtext("-0"), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jtext(" 503"), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jtext("5e2"), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jtext("abc"), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jdouble(2.5), std::nullopt, LenientReading::HttpStatusNotInteger,
       "does not contain a number (i16). Value = Number(2.5)"},
      {jbool(true), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      {jnull(), std::nullopt, LenientReading::HttpStatusNotInteger, "not contain a number."},
      // Beyond the signed 64-bit range no integer, as text or as a number.
      {jtext("9223372036854775808"), std::nullopt, LenientReading::HttpStatusNotInteger,
       "not contain a number."},
      {jtext("18446744073709551616"), std::nullopt, LenientReading::HttpStatusNotInteger,
       "not contain a number."},
      {juint(9223372036854775808u), std::nullopt, LenientReading::HttpStatusNotInteger, "(i16)"},
  };
  for (const auto& c : cases) {
    const std::string shown = to_compact_json(c.value);
    JaegerSpan s = span("a", "op");
    // The declared type stays "string" even for numbers: the kind of the value decides, since
    // juint(503) passes the strict reading under this type.
    s.tags = {JaegerTag{"http.status_code", "string", c.value}};
    if (c.strict_error.empty()) {
      EXPECT_EQ(make(s, nullptr).http_status_code, c.status) << shown;
    } else {
      const std::string error = fatal_message([&] { make(s, nullptr); });
      // Looks for a part of the message, so a row may give only a distinctive piece of it.
      EXPECT_NE(error.find(c.strict_error), std::string::npos) << shown << ": " << error;
    }
    // A new tally for each row keeps the expected count at 0 or 1, whatever earlier rows counted.
    Leniency leniency(true);
    EXPECT_EQ(make(s, &leniency).http_status_code, c.status) << shown;
    const size_t expected = c.strict_error.empty() ? 0 : 1;
    EXPECT_EQ(leniency.times(c.counted), expected) << shown;
  }
  Leniency leniency(true);
  // An ignored tag leaves an earlier status as it is.
  JaegerSpan two = span("a", "op");
  // The valid code has to come first: in the reverse order 404 would result even if an ignored tag
  // cleared the status.
  two.tags = {JaegerTag{"http.status_code", "int64", jint(404)},
              JaegerTag{"http.status_code", "string", jtext("n/a")}};
  EXPECT_EQ(make(two, &leniency).http_status_code, 404);
}

TEST_F(LenientSpansTest, KindAndLogTextsMayBeOtherValues) {
  JaegerSpan s = span("a", "op");
  // Three values here are not text: the kind 2, the level -3 and the message object. Each adds one
  // to the same tally, hence the 3 expected below.
  s.tags = {tag("span.kind", juint(2))};
  s.logs = {JaegerLog{1, {tag("level", jint(-3)), tag("message", jobject({{"x", jbool(true)}}))}}};
  EXPECT_NE(fatal_message([&] { make(s, nullptr); }).find("does not contain a string"),
            std::string::npos);
  // The strict reading of s already fails at the kind tag, so the tags are removed to reach the
  // error of the log fields.
  JaegerSpan log_only = s;
  log_only.tags.clear();
  EXPECT_NE(fatal_message([&] { make(log_only, nullptr); }).find("Invalid type of string-field"),
            std::string::npos);

  Leniency leniency(true);
  const Span span = make(s, &leniency);
  EXPECT_EQ(span.span_kind, "2");
  ASSERT_EQ(span.logs.size(), 1u);
  EXPECT_EQ(span.logs[0].level, "-3");
  // An object is taken over as its compact JSON text.
  EXPECT_EQ(span.logs[0].msg, R"({"x":true})");
  EXPECT_EQ(leniency.times(LenientReading::KindOrLogFieldNotText), 3u);

  // A log that is not kept (no trace text files, not an error log) is read the same way.
  options.keep_text_details = false;
  Leniency lean_leniency(true);
  // Level "-3" does not make this an error log, so it is dropped, yet its two fields still count
  // along with the kind.
  EXPECT_TRUE(make(s, &lean_leniency).logs.empty());
  EXPECT_EQ(lean_leniency.times(LenientReading::KindOrLogFieldNotText), 3u);
}

TEST_F(LenientSpansTest, TheFirstChildOfReferenceNamesTheParent) {
  // Builds a trace of p, q and c at indexes 0, 1 and 2, where only c gets the given references.
  const auto build = [&](std::vector<JaegerReference> refs, Leniency* leniency) {
    JaegerItem it = item("t1", {span("p", "parent"), span("q", "other"), span("c", "child")});
    it.spans[2].references = std::move(refs);
    const ProcessMap map;
    SpanContext context{map, options, report, leniency};
    return Spans::build_spans(it, context);
  };
  const std::vector<JaegerReference> follows_then_child = {{"FOLLOWS_FROM", "t1", "q"},
                                                           {"CHILD_OF", "t1", "p"}};
  EXPECT_EQ(fatal_message([&] { build(follows_then_child, nullptr); }),
            "Span 'c' has 2 parent-references.");
  Leniency leniency(true);
  auto [spans, missing] = build(follows_then_child, &leniency);
  // CHILD_OF wins although it is listed second: the parent is p at index 0, not q at index 1.
  EXPECT_EQ(spans.items[2].position, Position::parent(0));
  auto [by_first, missing_first] =
      build({{"FOLLOWS_FROM", "t1", "gone"}, {"FOLLOWS_FROM", "t1", "p"}}, &leniency);
  // With no CHILD_OF present the first reference decides, even though its target "gone" is not in
  // the trace and the second one, p, is.
  EXPECT_EQ(by_first.items[2].position, Position::missing_parent());
  EXPECT_EQ(missing_first, std::vector<std::string>{"gone"});
  // One for c in each of the two lenient builds, which share this tally.
  EXPECT_EQ(leniency.times(LenientReading::SpanWithManyReferences), 2u);
}

TEST(LenientProcesses, OddProcessEntriesAreReadAndCountedPerTrace) {
  // Members stand in byte-wise key order, so "depth" is the first unknown one met and the one the
  // strict error names.
  const JsonValue process = jobject({
      {"depth", juint(1)},
      {"serviceName", jtext("api")},
      {"tags", jarray({
                   jobject({{
                                "key",
                                jtext("process.pid"),
                            },
                            {"type", jtext("int64")},
                            {"value", juint(1234)}}),
                   jobject({{"key", jtext("ip")}, {"value", jdouble(2.0)}}),
                   jobject({{"key", jtext("hostname")}, {"value", jtext("h1")}}),
                   jtext("not an object"),
                   jobject({{"key", juint(5)}, {"value", jtext("x")}}),
                   jobject({{"value", jtext("no key")}}),
                   jobject({{"key", jtext("no value")}}),
                   jobject({{"key", jtext("flag")}, {"value", jnull()}}),
               })},
      {"zone", jtext("eu")},
  });
  ProcessCache strict;
  RunReport strict_report;
  EXPECT_EQ(fatal_message([&] {
              strict.build_process_map(jprocesses({{"p1", process}}), strict_report);
            }),
            "Unexpected key for process p1: 'depth'");

  Leniency leniency(true);
  ProcessCache cache(&leniency);
  RunReport report;
  const JaegerProcesses processes = jprocesses({{"p1", process}});
  const ProcessMap map = cache.build_process_map(processes, report);
  cache.build_process_map(processes, report);  // a second trace lists it again
  const Process& p = *map.at("p1");
  EXPECT_EQ(p.name, "api");
  EXPECT_EQ(p.ip, "2.0");
  EXPECT_EQ(p.server_name, "h1");
  // Counted once per process entry and trace, not per member: depth and zone together give 1,
  // times two traces.
  EXPECT_EQ(leniency.times(LenientReading::ProcessExtraMembers), 2u);
  // The pid, the ip and the null flag are three values that are not text, times two traces.
  EXPECT_EQ(leniency.times(LenientReading::ProcessTagNotText), 6u);
  // Four elements per trace: the bare text, the numeric key, the missing key and the missing
  // value.
  EXPECT_EQ(leniency.times(LenientReading::ProcessTagMalformed), 8u);
  // Only keys without a place in Process are reported; ip and hostname fill fields instead. The
  // lines appear again for the second trace, although the same cache has already read this entry.
  const std::vector<std::string> issues = section_lines(report, "Issues");
  EXPECT_EQ(issues,
            (std::vector<std::string>{"Ignored Unknown key process.pid='1234' for process p1",
                                      "Ignored Unknown key flag='null' for process p1",
                                      "Ignored Unknown key process.pid='1234' for process p1",
                                      "Ignored Unknown key flag='null' for process p1"}));

  leniency.report(report);
  const std::vector<std::string> all = section_lines(report, "Issues");
  // The summary lines follow the four issues already reported, so only the last three are
  // compared.
  EXPECT_EQ(std::vector<std::string>(all.end() - 3, all.end()),
            (std::vector<std::string>{
                "Lenient reading: 6 times a process tag value that is not a text",
                "Lenient reading: 2 times a process with members other than `serviceName` and "
                "`tags`",
                "Lenient reading: 8 times a process tag element that is no object, or has no text "
                "`key`, or no `value`"}));
}

}  // namespace
}  // namespace vandrel
