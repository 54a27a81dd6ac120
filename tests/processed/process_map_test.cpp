/*
 * Builds ProcessMaps from the process entries of traces and checks the resulting values, the
 * reported unknown tags and the fatal errors. A single ProcessCache serves all builds of a test,
 * so equal processes of different traces end up as one shared Process, while unknown tags are
 * reported again for each trace. One test runs whole documents through the reader first, to show
 * that equal process texts already share their parsed value before the cache sees them.
 */
#include "processed/process_map.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>

#include "processed/jaeger_builders.h"
#include "raw/jaeger_document_reader.h"
#include "support/read_document.h"
#include "support/report_sections.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;
using testing_support::section_text;

// The cache and the report last for the whole test, so later builds meet processes cached by
// earlier ones, and the issue lines of all builds add up.
class ProcessMapTest : public ::testing::Test {
 protected:
  ProcessMap build(const JaegerProcesses& processes) {
    return cache.build_process_map(processes, report);
  }
  std::string issues() const { return section_text(report, "Issues"); }

  RunReport report;
  ProcessCache cache;
};

// The key is a JsonValue and not a string, so that a test can also pass a key that is no text.
JsonValue tag_element(JsonValue key, JsonValue value) {
  return jobject({{"key", std::move(key)}, {"value", std::move(value)}});
}

JaegerProcesses one_process(JsonValue value) {
  return jprocesses({{"p1", std::move(value)}});
}

// Of the tags listed, only client-uuid is unknown. The issue section is compared as a whole, so a
// known tag that was reported by mistake would fail the test too.
TEST_F(ProcessMapTest, KeepsKnownTagsAndReportsUnknownOnes) {
  const ProcessMap map = build(one_process(process_value("svc", {{"hostname", "h1"},
                                                                 {"ip", "10.0.0.1"},
                                                                 {"jaeger.version", "Go-2.30"},
                                                                 {"client-uuid", "abc-123"},
                                                                 {"telemetry.sdk.language", "go"},
                                                                 {"telemetry.sdk.name", "otel"},
                                                                 {"telemetry.sdk.version", "1.0"},
                                                                 {"ip", "10.0.0.2"}})));
  ASSERT_EQ(map.size(), 1u);
  const Process& p = *map.at("p1");
  EXPECT_EQ(p.name, "svc");
  EXPECT_EQ(p.server_name, "h1");
  EXPECT_EQ(p.ip, "10.0.0.2");  // a repeated tag replaces the earlier value
  EXPECT_EQ(p.jaeger_version, "Go-2.30");
  EXPECT_EQ(p.telemetry_sdk_language, "go");
  EXPECT_EQ(p.telemetry_sdk_name, "otel");
  EXPECT_EQ(p.telemetry_sdk_version, "1.0");
  EXPECT_EQ(issues(), "Ignored Unknown key client-uuid='abc-123' for process p1");
}

// Nothing in a process entry is required: without tags the fields stay empty, and an empty object
// still gives an entry, with an empty name and no issue line.
TEST_F(ProcessMapTest, SparseProcessesAndSeveralEntries) {
  const JaegerProcesses processes = jprocesses({
      {"p1", process_value("svc")},
      {"p2", process_value("svc", {{"hostname", "h2"}})},
      {"p3", jobject({})},
  });
  const ProcessMap map = build(processes);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("p1")->name, "svc");
  EXPECT_EQ(map.at("p1")->server_name, "");
  EXPECT_EQ(map.at("p2")->name, "svc");
  EXPECT_EQ(map.at("p2")->server_name, "h2");
  EXPECT_EQ(map.at("p3")->name, "");
  EXPECT_EQ(map.count("p4"), 0u);
  EXPECT_EQ(issues(), "");
}

// Entries in any order, a repeated key (the later one stays), and one map filled again for
// the next trace: it holds that trace's processes only.
TEST_F(ProcessMapTest, OneMapFilledAgainHoldsOnlyTheLastTracesProcesses) {
  ProcessMap map;
  // The keys arrive as p3, p1, p2, p2. The map must put them in order and keep "b", the later
  // value of p2.
  cache.build_process_map(jprocesses({{"p3", process_value("c")},
                                      {"p1", process_value("a")},
                                      {"p2", process_value("x")},
                                      {"p2", process_value("b")}}),
                          report, map);
  ASSERT_EQ(map.size(), 3u);
  std::string names;
  for (const auto& [key, process] : map) names += key + "=" + process->name + " ";
  EXPECT_EQ(names, "p1=a p2=b p3=c ");

  cache.build_process_map(jprocesses({{"p9", process_value("z")}}), report, map);
  ASSERT_EQ(map.size(), 1u);
  EXPECT_EQ(map.at("p9")->name, "z");
  // The two lookups differ for an absent key: find returns null, while at throws. An entry left
  // from the previous trace would make both checks fail.
  EXPECT_EQ(map.find("p1"), nullptr);
  EXPECT_THROW(map.at("p1"), std::out_of_range);
}

// Complete messages are compared, so the wording and the way the offending value is shown are
// fixed here as well.
TEST_F(ProcessMapTest, MalformedProcessesAreFatal) {
  // Shared by the five rows in which a value is no text, an element is no object, or a key or
  // value is absent. A key that is present but no text has its own message, in the last row.
  const std::string bad_tags =
      "Expected tags of process 'p1' to be objects with a string key and a string value";
  const std::pair<JsonValue, std::string> cases[] = {
      {jtext("svc"), "Expected process p1 to refer to an object. Found \"svc\""},
      {jarray({juint(1)}), "Expected process p1 to refer to an object. Found [1]"},
      {jobject({{"serviceName", juint(5)}}), "Expected servicename to be a String"},
      {jobject({{"extra", jnull()}, {"serviceName", jtext("s")}, {"tags", jarray({})}}),
       "Unexpected key for process p1: 'extra'"},
      {jobject({{"tags", jobject({{"a", juint(1)}})}}),
       "Expected tags-array, but found '{\"a\":1}' for process 'p1'."},
      {jobject({{"tags", jarray({tag_element(jtext("ip"), juint(1))})}}), bad_tags},
      {jobject({{"tags", jarray({tag_element(jtext("ip"), jnull())})}}), bad_tags},
      {jobject({{"tags", jarray({jtext("ip=1")})}}), bad_tags},
      {jobject({{"tags", jarray({jobject({{"value", jtext("1")}})})}}), bad_tags},
      {jobject({{"tags", jarray({jobject({{"key", jtext("ip")}})})}}), bad_tags},
      {jobject({{"tags", jarray({tag_element(juint(7), jtext("1"))})}}), "key is not a string"},
  };
  // The cache is reused after each fatal error, so a failed build must leave nothing behind that
  // changes the message of the next row.
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message([&] { build(one_process(c.first)); }), c.second);
  }
}

// Equal process texts are read once and share one value; each trace still reports its
// unknown tags under its own process key, also when the cache built the process before.
TEST_F(ProcessMapTest, EqualProcessTextsShareOneValueAndReportPerTrace) {
  // The brackets inside the texts are unbalanced on purpose. Finding the end of the process by
  // counting brackets works only if those inside strings are skipped.
  const std::string x = R"({"serviceName":"a}]b","tags":[{"key":"zone","value":"[1"}]})";
  // The first trace has x as p1 and "c" as p2. The second has x as p9 and "c" as p1, written with
  // one extra space, so its text differs although its value is equal.
  const std::string doc = R"({"data":[{"traceID":"t1","spans":[],"processes":{"p1":)" + x +
                          R"(,"p2":{"serviceName":"c"}}},{"traceID":"t2","spans":[],)" +
                          R"("processes":{"p9":)" + x + R"(,"p1":{"serviceName":"c" }}}],)" +
                          R"("total":0,"limit":0,"offset":0})";
  JaegerDocumentReader reader;
  const testing_support::ReadDocument read = testing_support::read_document(reader, doc);
  ASSERT_TRUE(read.ok) << read.error;
  const JaegerProcesses& first = read.items.at(0).processes;
  const JaegerProcesses& second = read.items.at(1).processes;
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  // The second trace lists p9 before p1 in its text, but the reader hands the processes over in
  // key order. Index 1 is therefore p9, and index 0 is p1.
  EXPECT_EQ(first[0].second.get(), second[1].second.get());  // x as p1 and as p9
  EXPECT_NE(first[1].second.get(), second[0].second.get());  // spacing differs
  const ProcessMap a = build(first);
  const ProcessMap b = build(second);
  EXPECT_EQ(a.at("p1")->name, "a}]b");
  EXPECT_EQ(b.at("p9")->name, "a}]b");
  // Equal processes, also of different texts, are one Process for all traces.
  EXPECT_EQ(a.at("p1"), b.at("p9"));
  // The extra space kept the parsed values apart, so it is the comparison of the finished
  // processes in the cache that brings them together.
  EXPECT_EQ(a.at("p2"), b.at("p1"));
  EXPECT_NE(a.at("p1"), a.at("p2"));
  EXPECT_EQ(issues(),
            "Ignored Unknown key zone='[1' for process p1\n"
            "Ignored Unknown key zone='[1' for process p9");

  // A text that only starts like a known one is read, and checked, on its own.
  const std::string bad = R"({"data":[{"traceID":"t3","spans":[],"processes":{"p1":)" +
                          x.substr(0, x.size() - 1) + R"(,}}}],"total":0,"limit":0,"offset":0})";
  // Here x loses its closing brace and goes on with a comma. The same reader already knows x, and
  // a match on the beginning alone would accept this malformed text.
  const testing_support::ReadDocument refused = testing_support::read_document(reader, bad);
  EXPECT_FALSE(refused.ok);
  EXPECT_NE(refused.error.find("trailing comma"), std::string::npos) << refused.error;
}

}  // namespace
}  // namespace vandrel
