// The builders of Jaeger records and generic values for tests: single records, and whole
// items from a list of spans placed in a tree.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "raw/jaeger.h"
#include "raw/json_value.h"
#include "support/fatal_message.h"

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

// One span of a test trace, by its place in the tree (see tree_item).
inline constexpr int kRoot = -1;     // no parent reference
inline constexpr int kMissing = -2;  // a parent that no span of the trace carries
struct TreeSpan {
  std::string service;  // "" for a span whose process is not in the item's processes
  std::string operation;
  int parent = kRoot;  // the index of its parent span, kRoot or kMissing
  std::optional<std::string> kind = std::nullopt;  // its "span.kind" tag
  int64_t start = 0;
  int64_t duration = 1000;
};

inline JaegerTag kind_tag(std::string kind) {
  return tag("span.kind", jtext(std::move(kind)));
}
inline JaegerTag status_tag(int64_t code) {
  return JaegerTag{"http.status_code", "int64", jint(code)};
}
inline JaegerLog error_log(std::string message, int64_t timestamp = 0) {
  return JaegerLog{timestamp, {tag("level", jtext("ERROR")), tag("message", jtext(message))}};
}

// An item whose spans are "s0", "s1", ... in the given order, each referring to its parent
// by id ("gone" for a missing one); the processes are one per service, keyed by its name.
inline JaegerItem tree_item(std::string trace_id, const std::vector<TreeSpan>& spans) {
  std::vector<JaegerSpan> jspans;
  JsonValue::Object processes;
  for (const TreeSpan& t : spans) {
    std::optional<std::string> parent;
    if (t.parent == kMissing) parent = "gone";
    if (t.parent >= 0) parent = "s" + std::to_string(t.parent);
    JaegerSpan s = span("s" + std::to_string(jspans.size()), t.operation, parent, t.start,
                        t.duration, t.service.empty() ? "no-process" : t.service);
    if (t.kind) s.tags.push_back(kind_tag(*t.kind));
    jspans.push_back(std::move(s));
    const bool known = std::any_of(processes.begin(), processes.end(),
                                   [&](const auto& p) { return p.first == t.service; });
    if (!t.service.empty() && !known) processes.emplace_back(t.service, process_value(t.service));
  }
  std::sort(processes.begin(), processes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return item(std::move(trace_id), std::move(jspans), std::move(processes));
}

using testing_support::fatal_message;

}  // namespace vandrel::testing
