// The Jaeger JSON trace document as read: seven plain records that keep the document as it
// is. The reader (jaeger_document_reader.h) fills them with every check of the document rules;
// their JSON keys are listed in jaeger_fields.h.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "raw/json_value.h"

namespace vandrel {

struct JaegerError {};

struct JaegerReference {
  std::string refType;
  std::string traceID;
  std::string spanID;
};

struct JaegerTag {
  std::string key;
  std::string type;
  JsonValue value;

  // The value as text: a JSON text as it is, anything else as compact JSON.
  std::string get_as_string() const;
  // The value, which must be a JSON text; fatal error otherwise.
  const std::string& get_as_str() const;
  // The value as a signed 16-bit integer (low 16 bits); fatal error when not an integer.
  int16_t get_as_i16() const;
};

// The tags of a span that a reading keeps: every one, or only those whose key is one of a
// few. The others are checked as they are read, then dropped, so that a run that uses no tag
// but a few neither copies nor holds the rest.
class SpanTagKeys {
 public:
  SpanTagKeys() = default;  // every tag
  explicit SpanTagKeys(std::vector<std::string> only) : only_(std::move(only)), all_(false) {}

  bool all() const { return all_; }
  bool keeps(std::string_view key) const {
    if (all_) return true;
    for (const std::string& kept : only_) {
      if (kept == key) return true;
    }
    return false;
  }

 private:
  std::vector<std::string> only_;
  bool all_ = true;
};

struct JaegerLog {
  int64_t timestamp = 0;
  std::vector<JaegerTag> fields;
};

struct JaegerSpan {
  std::string traceID;
  std::string spanID;
  std::optional<int32_t> flags;
  std::string operationName;
  std::vector<JaegerReference> references;
  int64_t startTime = 0;
  int64_t duration = 0;
  std::vector<JaegerTag> tags;
  std::vector<JaegerLog> logs;
  std::string processID;
  std::optional<std::vector<std::string>> warnings;
};

// The `processes` of an item: key -> value, ordered byte-wise by key; a key given twice
// keeps the later value. Values with the same text share one read value.
using JaegerProcesses = std::vector<std::pair<std::string, std::shared_ptr<const JsonValue>>>;

struct JaegerItem {
  std::string traceID;
  std::vector<JaegerSpan> spans;
  JaegerProcesses processes;
  std::optional<std::vector<std::string>> warnings;
};

// Where the items of a document stand in it: they are not kept there, the reader hands each
// one over as soon as it is read.
struct JaegerItemsHandedOver {};

struct JaegerTrace {
  JaegerItemsHandedOver data;
  int32_t total = 0;
  int32_t limit = 0;
  int32_t offset = 0;
  std::optional<std::vector<JaegerError>> errors;
};

}  // namespace vandrel
