#include "processed/process_map.h"

#include <gtest/gtest.h>

#include "processed/jaeger_builders.h"

namespace vandrel {
namespace {

using namespace vandrel::testing;

class ProcessMapTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override { clear_report(); }
};

JsonValue tag_element(JsonValue key, JsonValue value) {
  return jobject({{"key", std::move(key)}, {"value", std::move(value)}});
}

JsonValue::Object one_process(JsonValue value) {
  return {{"p1", std::move(value)}};
}

TEST_F(ProcessMapTest, KeepsKnownTagsAndReportsUnknownOnes) {
  const ProcessMap map =
      build_process_map(one_process(process_value("svc", {{"hostname", "h1"},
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
  EXPECT_EQ(issues_text(), "Ignored Unknown key client-uuid='abc-123' for process p1");
}

TEST_F(ProcessMapTest, SparseProcessesAndSeveralEntries) {
  JsonValue::Object processes = {
      {"p1", process_value("svc")},
      {"p2", process_value("svc", {{"hostname", "h2"}})},
      {"p3", jobject({})},
  };
  const ProcessMap map = build_process_map(processes);
  ASSERT_EQ(map.size(), 3u);
  EXPECT_EQ(map.at("p1")->name, "svc");
  EXPECT_EQ(map.at("p1")->server_name, "");
  EXPECT_EQ(map.at("p2")->name, "svc");
  EXPECT_EQ(map.at("p2")->server_name, "h2");
  EXPECT_EQ(map.at("p3")->name, "");
  EXPECT_EQ(map.count("p4"), 0u);
  EXPECT_EQ(issues_text(), "");
}

TEST_F(ProcessMapTest, MalformedProcessesAreFatal) {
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
  for (const auto& c : cases) {
    EXPECT_EQ(fatal_message([&] { build_process_map(one_process(c.first)); }), c.second);
  }
}

}  // namespace
}  // namespace vandrel
