// Writing Jaeger records as a Jaeger JSON export, every field, values in their JSON kind: the
// twin of records made another way, for the strict reader to read back (tests and fuzz
// targets).
#pragma once

#include <string>
#include <vector>

#include "raw/jaeger.h"
#include "raw/json_value.h"

namespace vandrel::testing_raw {

// The text goes through the same compact writer as tag values, so quoting and escaping happen in
// one place, and a quote or control character in a name cannot break the document.
inline void append_json_text(std::string& out, const std::string& text) {
  append_compact_json(out, JsonValue(JsonValue::Storage(text)));
}

// Serves span tags and log fields alike. An empty list still gives `[]`, because the reader
// refuses a span without its `tags` member.
inline void append_tags(std::string& out, const std::vector<JaegerTag>& tags) {
  out += '[';
  for (size_t i = 0; i < tags.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"key\":";
    append_json_text(out, tags[i].key);
    out += ",\"type\":";
    append_json_text(out, tags[i].type);
    out += ",\"value\":";
    append_compact_json(out, tags[i].value);
    out += '}';
  }
  out += ']';
}

inline void append_span(std::string& out, const JaegerSpan& s) {
  out += "{\"traceID\":";
  append_json_text(out, s.traceID);
  out += ",\"spanID\":";
  append_json_text(out, s.spanID);
  // An unset flag is left out instead of being written as 0, so absent and zero stay different
  // when the text is read back.
  if (s.flags) out += ",\"flags\":" + std::to_string(*s.flags);
  out += ",\"operationName\":";
  append_json_text(out, s.operationName);
  out += ",\"references\":[";
  for (size_t i = 0; i < s.references.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"refType\":";
    append_json_text(out, s.references[i].refType);
    out += ",\"traceID\":";
    append_json_text(out, s.references[i].traceID);
    out += ",\"spanID\":";
    append_json_text(out, s.references[i].spanID);
    out += '}';
  }
  out += "],\"startTime\":" + std::to_string(s.startTime);
  out += ",\"duration\":" + std::to_string(s.duration);
  out += ",\"tags\":";
  append_tags(out, s.tags);
  out += ",\"logs\":[";
  for (size_t i = 0; i < s.logs.size(); ++i) {
    if (i > 0) out += ',';
    out += "{\"timestamp\":" + std::to_string(s.logs[i].timestamp) + ",\"fields\":";
    append_tags(out, s.logs[i].fields);
    out += '}';
  }
  out += "],\"processID\":";
  append_json_text(out, s.processID);
  out += '}';
}

// A Jaeger export of the items, as the strict reader takes it.
inline std::string jaeger_document(const std::vector<JaegerItem>& items) {
  std::string out = "{\"data\":[";
  for (size_t i = 0; i < items.size(); ++i) {
    const JaegerItem& item = items[i];
    if (i > 0) out += ",\n";
    out += "{\"traceID\":";
    append_json_text(out, item.traceID);
    out += ",\"spans\":[";
    for (size_t k = 0; k < item.spans.size(); ++k) {
      if (k > 0) out += ',';
      append_span(out, item.spans[k]);
    }
    out += "],\"processes\":{";
    for (size_t k = 0; k < item.processes.size(); ++k) {
      if (k > 0) out += ',';
      append_json_text(out, item.processes[k].first);
      out += ':';
      // The value is held through a pointer that is dereferenced here, so it must not be null.
      append_compact_json(out, *item.processes[k].second);
    }
    out += "}}";
  }
  // The envelope numbers are made up here: two items give total 2, and limit and offset are
  // written as 0.
  out += "],\"total\":" + std::to_string(items.size()) + ",\"limit\":0,\"offset\":0}";
  return out;
}

}  // namespace vandrel::testing_raw
