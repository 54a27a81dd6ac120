// Small builders of Jaeger records and generic values for tests, plus helpers to catch
// fatal errors and read the Issues section of the run report.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "raw/jaeger.h"
#include "raw/json_value.h"
#include "utils/fatal.h"
#include "utils/report.h"

namespace vandrel::testing {

inline JsonValue jnull() {
  return JsonValue();
}
inline JsonValue jbool(bool b) {
  return JsonValue(JsonValue::Storage(b));
}
inline JsonValue jtext(std::string s) {
  return JsonValue(JsonValue::Storage(std::move(s)));
}
inline JsonValue juint(uint64_t u) {
  return JsonValue(JsonValue::Storage(u));
}
inline JsonValue jint(int64_t i) {
  return JsonValue(JsonValue::Storage(i));
}
inline JsonValue jdouble(double d) {
  return JsonValue(JsonValue::Storage(d));
}
inline JsonValue jarray(std::vector<JsonValue> items) {
  return JsonValue(JsonValue::Storage(JsonValue::Array(std::move(items))));
}
// Members must be given in byte-wise key order, as the reader keeps them.
inline JsonValue jobject(std::vector<std::pair<std::string, JsonValue>> members) {
  return JsonValue(JsonValue::Storage(JsonValue::Object(std::move(members))));
}

inline JaegerTag tag(std::string key, JsonValue value) {
  return JaegerTag{std::move(key), "string", std::move(value)};
}

// A process entry: serviceName and tags given as (key, text value) pairs.
inline JsonValue process_value(std::string service,
                               std::vector<std::pair<std::string, std::string>> tags = {}) {
  std::vector<JsonValue> elements;
  for (auto& [k, v] : tags) {
    elements.push_back(
        jobject({{"key", jtext(k)}, {"type", jtext("string")}, {"value", jtext(v)}}));
  }
  return jobject({{"serviceName", jtext(std::move(service))}, {"tags", jarray(elements)}});
}

// An item's processes from (key, value) members in key order.
inline JaegerProcesses jprocesses(JsonValue::Object members) {
  JaegerProcesses out;
  for (auto& [key, value] : members) {
    out.emplace_back(key, std::make_shared<const JsonValue>(std::move(value)));
  }
  return out;
}

inline JaegerSpan span(std::string id, std::string operation,
                       std::optional<std::string> parent = std::nullopt, int64_t start = 0,
                       int64_t duration = 0, std::string process_id = "p1") {
  JaegerSpan s;
  s.traceID = "t1";
  s.spanID = std::move(id);
  s.operationName = std::move(operation);
  if (parent) s.references.push_back({"CHILD_OF", "t1", *parent});
  s.startTime = start;
  s.duration = duration;
  s.processID = std::move(process_id);
  return s;
}

inline JaegerItem item(std::string trace_id, std::vector<JaegerSpan> spans,
                       JsonValue::Object processes = {}) {
  JaegerItem it;
  it.traceID = std::move(trace_id);
  it.spans = std::move(spans);
  it.processes = jprocesses(std::move(processes));
  return it;
}

// The message of the fatal error that `fn` raises ("" and a test failure when none).
template <typename Fn>
std::string fatal_message(Fn&& fn) {
  try {
    fn();
  } catch (const FatalError& e) {
    return e.what();
  }
  ADD_FAILURE() << "no fatal error";
  return "";
}

// The lines of the Issues section of the run report, joined by line feeds.
inline std::string issues_text() {
  const std::string text = report_text();
  const size_t start = text.find("Issues\n");
  if (start == std::string::npos) return "";
  const size_t from = start + 7;
  return text.substr(from, text.find("\n\n", from) - from);
}

}  // namespace vandrel::testing
