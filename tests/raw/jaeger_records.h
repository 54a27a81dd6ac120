// Test helpers over Jaeger records: comparing records field by field (a value's number kind
// included), and a short text of tags and logs for tables of cases.
#pragma once

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "raw/jaeger.h"
#include "raw/jaeger_document.h"
#include "raw/json_value.h"

namespace vandrel::testing_raw {

// The index check comes first: it makes a signed 1 and an unsigned 1 differ, and it guarantees
// that b holds the same alternative as a, so the std::get calls on b further down cannot throw.
// Arrays and objects recurse into their elements.
inline bool same_value(const JsonValue& a, const JsonValue& b) {
  if (a.value.index() != b.value.index()) return false;
  if (a.is_array()) {
    if (a.as_array().size() != b.as_array().size()) return false;
    for (size_t i = 0; i < a.as_array().size(); ++i) {
      if (!same_value(a.as_array()[i], b.as_array()[i])) return false;
    }
    return true;
  }
  if (a.is_object()) {
    // Members are compared by position, not looked up by name, so {"a":1,"b":2} and {"b":2,"a":1}
    // count as different. The size check must come before the loop, which indexes b with a's
    // positions.
    if (a.as_object().size() != b.as_object().size()) return false;
    for (size_t i = 0; i < a.as_object().size(); ++i) {
      if (a.as_object()[i].first != b.as_object()[i].first ||
          !same_value(a.as_object()[i].second, b.as_object()[i].second)) {
        return false;
      }
    }
    return true;
  }
  // The sign is compared separately because == takes -0.0 and 0.0 as equal.
  if (const auto* d = std::get_if<double>(&a.value)) {
    // Bit for bit: -0.0 is not 0.0.
    return std::signbit(*d) == std::signbit(std::get<double>(b.value)) &&
           *d == std::get<double>(b.value);
  }
  if (const auto* t = std::get_if<bool>(&a.value)) return *t == std::get<bool>(b.value);
  if (const auto* u = std::get_if<uint64_t>(&a.value)) return *u == std::get<uint64_t>(b.value);
  if (const auto* i = std::get_if<int64_t>(&a.value)) return *i == std::get<int64_t>(b.value);
  if (a.is_string()) return a.as_string() == b.as_string();
  return true;  // both null
}

// Tags must match in order. The size assertion guards the indexing of b, and when it fails it
// returns from this function only, so a caller carries on with its own later checks.
inline void expect_same_tags(const std::vector<JaegerTag>& a, const std::vector<JaegerTag>& b,
                             const std::string& where) {
  ASSERT_EQ(a.size(), b.size()) << where;
  for (size_t i = 0; i < a.size(); ++i) {
    EXPECT_EQ(a[i].key, b[i].key) << where;
    EXPECT_EQ(a[i].type, b[i].type) << where << " " << a[i].key;
    EXPECT_TRUE(same_value(a[i].value, b[i].value))
        << where << " " << a[i].key << ": " << to_diagnostic(a[i].value) << " vs "
        << to_diagnostic(b[i].value);
  }
}

// Walks both items in parallel, with processes, spans, references and logs each matched by
// position. Differing fields are all reported, but a differing count ends the comparison at that
// point, since the loop after it would index past the shorter list.
inline void expect_same_items(const JaegerItem& a, const JaegerItem& b) {
  const std::string where = "trace " + a.traceID;
  EXPECT_EQ(a.traceID, b.traceID);
  // Only the presence of warnings is compared, here and for spans; two lists with different texts
  // pass.
  EXPECT_EQ(a.warnings.has_value(), b.warnings.has_value()) << where;
  ASSERT_EQ(a.processes.size(), b.processes.size()) << where;
  for (size_t i = 0; i < a.processes.size(); ++i) {
    EXPECT_EQ(a.processes[i].first, b.processes[i].first) << where;
    // The second member is dereferenced so that contents are compared, not addresses; both sides
    // must point to a value.
    EXPECT_TRUE(same_value(*a.processes[i].second, *b.processes[i].second))
        << where << " " << a.processes[i].first;
  }
  ASSERT_EQ(a.spans.size(), b.spans.size()) << where;
  for (size_t i = 0; i < a.spans.size(); ++i) {
    const JaegerSpan& x = a.spans[i];
    const JaegerSpan& y = b.spans[i];
    const std::string at = where + " span " + x.spanID;
    EXPECT_EQ(x.traceID, y.traceID) << at;
    EXPECT_EQ(x.spanID, y.spanID) << at;
    EXPECT_EQ(x.flags, y.flags) << at;
    EXPECT_EQ(x.operationName, y.operationName) << at;
    ASSERT_EQ(x.references.size(), y.references.size()) << at;
    for (size_t k = 0; k < x.references.size(); ++k) {
      EXPECT_EQ(x.references[k].refType, y.references[k].refType) << at;
      EXPECT_EQ(x.references[k].traceID, y.references[k].traceID) << at;
      EXPECT_EQ(x.references[k].spanID, y.references[k].spanID) << at;
    }
    EXPECT_EQ(x.startTime, y.startTime) << at;
    EXPECT_EQ(x.duration, y.duration) << at;
    expect_same_tags(x.tags, y.tags, at);
    ASSERT_EQ(x.logs.size(), y.logs.size()) << at;
    for (size_t k = 0; k < x.logs.size(); ++k) {
      EXPECT_EQ(x.logs[k].timestamp, y.logs[k].timestamp) << at;
      expect_same_tags(x.logs[k].fields, y.logs[k].fields, at + " log");
    }
    EXPECT_EQ(x.processID, y.processID) << at;
    EXPECT_EQ(x.warnings.has_value(), y.warnings.has_value()) << at;
  }
}

// "key:type=value" for each tag, the value as compact JSON, joined by ", ".
inline std::string tags_text(const std::vector<JaegerTag>& tags) {
  // A tag with key "k", type "int64" and the number 5 gives k:int64=5. A text value keeps its JSON
  // quotes, as in k:string="x".
  std::string out;
  for (const JaegerTag& t : tags) {
    // Every entry holds at least ":" and "=", so after the first tag the text is never empty, even
    // when key and type are.
    if (!out.empty()) out += ", ";
    out += t.key + ":" + t.type + "=" + to_compact_json(t.value);
  }
  return out;
}

// "timestamp {fields}" for each log, joined by "; ".
inline std::string logs_text(const std::vector<JaegerLog>& logs) {
  // A log at timestamp 5 without fields gives "5 {}", so it still shows up in the text.
  std::string out;
  for (const JaegerLog& log : logs) {
    if (!out.empty()) out += "; ";
    out += std::to_string(log.timestamp) + " {" + tags_text(log.fields) + "}";
  }
  return out;
}

}  // namespace vandrel::testing_raw
