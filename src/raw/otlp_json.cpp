#include "raw/otlp_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <cmath>
#include <cstring>
#include <vector>

#include "raw/json_reader.h"
#include "raw/json_value.h"
#include "raw/otlp_ids.h"
#include "raw/otlp_record.h"
#include "utils/quote.h"

namespace vandrel::otlp {

namespace od = simdjson::ondemand;
using simdjson::error_code;

// Buffers kept from one document to the next.
struct ReadScratch {
  std::string trace_id, span_id, parent_id;
  std::string body;
  std::string span_attributes, event_attributes, events, entries;
  std::string value;
  std::string resource, scope;
  std::vector<SpanRecord*> resource_records, scope_records;
};

namespace {

// Arrays and objects nest at most this deep; values that nest deeper are refused.
constexpr int kMaxDepth = 128;

// What stops the reading: the description and the byte at which it was found.
struct Failure {
  std::string message;
  const char* where = nullptr;
};

const char* kind_name(od::json_type type) {
  switch (type) {
    case od::json_type::array:
      return "an array";
    case od::json_type::object:
      return "an object";
    case od::json_type::number:
      return "a number";
    case od::json_type::string:
      return "a text";
    case od::json_type::boolean:
      return "a boolean";
    default:
      return "null";
  }
}

std::string member(std::string_view name) {
  return fmt::format("member \"{}\"", name);
}

std::string element_of(std::string_view name) {
  return fmt::format("an element of \"{}\"", name);
}

// The spelling of the value named in a message: a number or literal as written, a text in
// its quoted form (shortened).
std::string shown(std::string_view token) {
  while (!token.empty() && std::strchr(" \t\r\n", token.back()) != nullptr) token.remove_suffix(1);
  if (token.empty() || token.front() != '"') return std::string(token.substr(0, 64));
  return "the text " + std::string(token.substr(0, 64)) + (token.size() > 64 ? "..." : "");
}

const std::string_view kSpanKinds[] = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                       "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                       "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};
const std::string_view kStatusCodes[] = {"STATUS_CODE_UNSET", "STATUS_CODE_OK",
                                         "STATUS_CODE_ERROR"};

template <size_t N>
uint8_t enum_number(const std::string_view (&names)[N], std::string_view name) {
  for (size_t i = 0; i < N; ++i) {
    if (names[i] == name) return static_cast<uint8_t>(i);
  }
  return 0;  // a name this program does not know: as if unset
}

// Members of a JSON object sorted byte-wise by key, a repeated key keeping its later value.
void sort_members(JsonValue::Object& members) {
  std::stable_sort(members.begin(), members.end(),
                   [](const auto& a, const auto& b) { return a.first < b.first; });
  JsonValue::Object unique;
  unique.reserve(members.size());
  for (auto& m : members) {
    if (!unique.empty() && unique.back().first == m.first) {
      unique.back().second = std::move(m.second);
    } else {
      unique.push_back(std::move(m));
    }
  }
  members = std::move(unique);
}

// The reading of one document into the store.
class DocumentReading {
 public:
  DocumentReading(SpanStore& store, ReadScratch& scratch, od::document& doc, uint64_t source_file)
      : store_(store), s_(scratch), doc_(doc), source_file_(source_file) {}

  // The root object; `as_line` for a line of JSON Lines.
  void read_root(const char* start, bool as_line) {
    const od::json_type type = type_of_document(start);
    const char* const not_otlp =
        as_line ? "a line that is not an OTLP document (an object with \"resourceSpans\")"
                : "not an OTLP document (an object with \"resourceSpans\")";
    if (type != od::json_type::object) fail(not_otlp, start);
    od::object root;
    check(doc_.get_object().get(root), start);
    bool found = false;
    for (auto result : root) {
      od::field field = field_of(result, start);
      const std::string_view key = key_of(field);
      od::value& v = field.value();
      if (key == "resourceSpans" || key == "batches") {
        read_resource_spans_list(v, key, 2);
        found = true;
      } else if (key == "result" || key == "trace") {
        found = read_wrapper(v) || found;
      }
    }
    if (!found) fail(not_otlp, start);
    const auto rest = doc_.current_location();
    if (rest.error() == simdjson::SUCCESS) {
      fail("trailing characters after the document", rest.value_unsafe());
    }
  }

 private:
  [[noreturn]] void fail(std::string message, const char* where) {
    throw Failure{std::move(message), where};
  }
  [[noreturn]] void fail_json(error_code code, const char* fallback) {
    const auto location = doc_.current_location();
    const char* where = location.error() == simdjson::SUCCESS ? location.value_unsafe() : fallback;
    fail(fmt::format("invalid JSON ({})", simdjson::error_message(code)), where);
  }
  void check(error_code code, const char* fallback) {
    if (code != simdjson::SUCCESS) fail_json(code, fallback);
  }
  [[noreturn]] void fail_type(const std::string& what, od::json_type found, const char* expected,
                              const char* where) {
    fail(fmt::format("{} is {}, expected {}", what, kind_name(found), expected), where);
  }
  [[noreturn]] void fail_value(const std::string& what, od::value& v, const char* expected) {
    const std::string_view token = v.raw_json_token();
    fail(fmt::format("{} is {}, expected {}", what, shown(token), expected), token.data());
  }

  static const char* where(od::value& v) { return v.raw_json_token().data(); }

  od::json_type type_of_document(const char* start) {
    od::json_type type;
    check(doc_.type().get(type), start);
    return type;
  }
  od::json_type type_of(od::value& v) {
    od::json_type type;
    check(v.type().get(type), where(v));
    return type;
  }

  od::field field_of(simdjson::simdjson_result<od::field>& result, const char* fallback) {
    od::field field;
    check(std::move(result).get(field), fallback);
    return field;
  }
  od::value element_value(simdjson::simdjson_result<od::value>& result, const char* fallback) {
    od::value v;
    check(std::move(result).get(v), fallback);
    return v;
  }

  // The key as written when it has no escapes (the usual case), else unescaped.
  std::string_view key_of(od::field& field) {
    const char* raw = field.key().raw();
    const char* p = raw;
    while (*p != '"' && *p != '\\') ++p;
    if (*p == '"') return {raw, static_cast<size_t>(p - raw)};
    std::string_view key;
    check(field.unescaped_key().get(key), raw);
    return key;
  }

  od::object object_of(od::value& v) {
    od::object object;
    check(v.get_object().get(object), where(v));
    return object;
  }
  od::array array_of(od::value& v) {
    od::array array;
    check(v.get_array().get(array), where(v));
    return array;
  }

  // An optional member that must be an object: false for null.
  bool expect_object(od::value& v, const std::string& what) {
    const od::json_type type = type_of(v);
    if (type == od::json_type::null) return false;
    if (type != od::json_type::object) fail_type(what, type, "an object", where(v));
    return true;
  }
  bool expect_array(od::value& v, std::string_view name) {
    const od::json_type type = type_of(v);
    if (type == od::json_type::null) return false;
    if (type != od::json_type::array) fail_type(member(name), type, "an array", where(v));
    return true;
  }

  std::string_view text(od::value& v, std::string_view name) {
    const od::json_type type = type_of(v);
    if (type != od::json_type::string) {
      if (type == od::json_type::null) return {};
      fail_type(member(name), type, "a text", where(v));
    }
    std::string_view t;
    check(v.get_string().get(t), where(v));
    return t;
  }

  // ---- Resource spans, scope spans.

  bool read_wrapper(od::value& v) {
    if (type_of(v) != od::json_type::object) return false;  // not a wrapper: skipped
    od::object wrapper = object_of(v);
    bool found = false;
    for (auto result : wrapper) {
      od::field field = field_of(result, where(v));
      if (key_of(field) == "resourceSpans") {
        read_resource_spans_list(field.value(), "resourceSpans", 3);
        found = true;
      }
    }
    return found;
  }

  void read_resource_spans_list(od::value& v, std::string_view name, int depth) {
    if (!expect_array(v, name)) return;
    od::array list = array_of(v);
    for (auto result : list) {
      od::value element = element_value(result, where(v));
      if (!expect_object(element, element_of(name))) continue;
      read_resource_spans(element, depth + 1);
    }
  }

  void read_resource_spans(od::value& v, int depth) {
    s_.resource_records.clear();
    uint32_t resource = 0;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      if (key == "resource") {
        resource = read_resource(field.value(), depth + 1);
      } else if (key == "scopeSpans" || key == "instrumentationLibrarySpans") {
        read_scope_spans_list(field.value(), key, depth + 1);
      }
    }
    // The resource may come after its spans.
    for (SpanRecord* record : s_.resource_records) record->resource = resource;
  }

  uint32_t read_resource(od::value& v, int depth) {
    if (!expect_object(v, member("resource"))) return 0;
    s_.resource.assign(1, '\0');
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      if (key_of(field) == "attributes") {
        read_attributes(field.value(), s_.resource, depth + 1);
      }
    }
    return store_.resource(s_.resource);
  }

  void read_scope_spans_list(od::value& v, std::string_view name, int depth) {
    if (!expect_array(v, name)) return;
    od::array list = array_of(v);
    for (auto result : list) {
      od::value element = element_value(result, where(v));
      if (!expect_object(element, element_of(name))) continue;
      read_scope_spans(element, depth + 1);
    }
  }

  void read_scope_spans(od::value& v, int depth) {
    s_.scope_records.clear();
    uint32_t scope = 0;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      if (key == "scope" || key == "instrumentationLibrary") {
        scope = read_scope(field.value(), key);
      } else if (key == "spans") {
        read_spans(field.value(), depth + 1);
      }
    }
    for (SpanRecord* record : s_.scope_records) record->scope = scope;
  }

  uint32_t read_scope(od::value& v, std::string_view name) {
    if (!expect_object(v, member(name))) return 0;
    std::string_view scope_name, version;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      if (key == "name") {
        scope_name = text(field.value(), key);
      } else if (key == "version") {
        version = text(field.value(), key);
      }
    }
    s_.scope.clear();
    put_text(s_.scope, scope_name);
    put_text(s_.scope, version);
    return store_.scope(s_.scope);
  }

  // ---- Spans.

  void read_spans(od::value& v, int depth) {
    if (!expect_array(v, "spans")) return;
    od::array list = array_of(v);
    for (auto result : list) {
      od::value element = element_value(result, where(v));
      if (!expect_object(element, element_of("spans"))) continue;
      read_span(element, depth + 1);
    }
  }

  void read_span(od::value& v, int depth) {
    const char* start = where(v);
    s_.trace_id.clear();
    s_.span_id.clear();
    s_.parent_id.clear();
    s_.span_attributes.assign(1, '\0');
    s_.events.assign(1, '\0');
    std::string_view name, status_message;
    uint64_t start_time = 0, end_time = 0;
    uint8_t kind = 0, status = 0;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, start);
      const std::string_view key = key_of(field);
      od::value& value = field.value();
      if (key == "traceId") {
        s_.trace_id.clear();
        append_otlp_id(text(value, key), kBase64TraceIdLength, s_.trace_id);
      } else if (key == "spanId") {
        s_.span_id.clear();
        append_otlp_id(text(value, key), kBase64SpanIdLength, s_.span_id);
      } else if (key == "parentSpanId") {
        s_.parent_id.clear();
        append_otlp_id(text(value, key), kBase64SpanIdLength, s_.parent_id);
      } else if (key == "name") {
        name = text(value, key);
      } else if (key == "kind") {
        kind = read_enum(value, key, kSpanKinds, "an integer or a SPAN_KIND_ name");
      } else if (key == "startTimeUnixNano") {
        start_time = read_time(value, key);
      } else if (key == "endTimeUnixNano") {
        end_time = read_time(value, key);
      } else if (key == "attributes") {
        read_attributes(value, s_.span_attributes, depth + 1);
      } else if (key == "events") {
        read_events(value, depth + 1);
      } else if (key == "status") {
        read_status(value, status, status_message);
      }
    }
    if (s_.trace_id.empty()) fail("a span without \"traceId\"", start);
    if (s_.span_id.empty()) fail("a span without \"spanId\"", start);
    if (is_zero_id(s_.parent_id)) s_.parent_id.clear();

    std::string& body = s_.body;
    body.clear();
    put_text(body, s_.span_id);
    put_text(body, s_.parent_id);
    put_text(body, name);
    put_varint(body, start_time);
    put_varint(body, end_time);
    put_byte(body, kind);
    put_byte(body, status);
    put_text(body, status_message);
    body += s_.span_attributes;
    body += s_.events;
    SpanRecord* record = store_.add_span(s_.trace_id, body, source_file_);
    s_.resource_records.push_back(record);
    s_.scope_records.push_back(record);
  }

  // A number of an enumeration, given as an integer or by name; 0 for numbers and names out
  // of its range.
  template <size_t N>
  uint8_t read_enum(od::value& v, std::string_view name, const std::string_view (&names)[N],
                    const char* expected) {
    const od::json_type type = type_of(v);
    if (type == od::json_type::string) {
      std::string_view t;
      check(v.get_string().get(t), where(v));
      return enum_number(names, t);
    }
    if (type == od::json_type::null) return 0;
    if (type != od::json_type::number) fail_type(member(name), type, expected, where(v));
    int64_t n = 0;
    if (v.get_int64().get(n) != simdjson::SUCCESS) fail_value(member(name), v, expected);
    return n >= 0 && static_cast<uint64_t>(n) < N ? static_cast<uint8_t>(n) : 0;
  }

  // Nanoseconds since the epoch: a JSON integer or a JSON text of digits; null is 0.
  uint64_t read_time(od::value& v, std::string_view name) {
    constexpr const char* kExpected = "a text of digits or an integer";
    const od::json_type type = type_of(v);
    uint64_t n = 0;
    if (type == od::json_type::number) {
      if (v.get_uint64().get(n) != simdjson::SUCCESS) fail_value(member(name), v, kExpected);
    } else if (type == od::json_type::string) {
      std::string_view t;
      check(v.get_string().get(t), where(v));
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (t.empty() || t.front() == '-' || ec != std::errc() || end != t.data() + t.size()) {
        fail_value(member(name), v, kExpected);
      }
    } else if (type != od::json_type::null) {
      fail_type(member(name), type, kExpected, where(v));
    }
    return n;
  }

  void read_status(od::value& v, uint8_t& code, std::string_view& message) {
    if (!expect_object(v, member("status"))) return;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      if (key == "code") {
        code = read_enum(field.value(), key, kStatusCodes, "an integer or a STATUS_CODE_ name");
      } else if (key == "message") {
        message = text(field.value(), key);
      }
    }
  }

  void read_events(od::value& v, int depth) {
    s_.events.clear();
    size_t count = 0;
    std::string events;
    if (expect_array(v, "events")) {
      od::array list = array_of(v);
      for (auto result : list) {
        od::value element = element_value(result, where(v));
        if (!expect_object(element, element_of("events"))) continue;
        read_event(element, events, depth + 1);
        ++count;
      }
    }
    put_varint(s_.events, count);
    s_.events += events;
  }

  void read_event(od::value& v, std::string& out, int depth) {
    uint64_t time = 0;
    std::string_view name;
    s_.event_attributes.assign(1, '\0');
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      if (key == "timeUnixNano") {
        time = read_time(field.value(), key);
      } else if (key == "name") {
        name = text(field.value(), key);
      } else if (key == "attributes") {
        read_attributes(field.value(), s_.event_attributes, depth + 1);
      }
    }
    put_varint(out, time);
    put_text(out, name);
    out += s_.event_attributes;
  }

  // ---- Attributes and values.

  // An attribute list as otlp_record.h writes it, into `out` (replacing what it held).
  void read_attributes(od::value& v, std::string& out, int depth) {
    s_.entries.clear();
    size_t count = 0;
    if (expect_array(v, "attributes")) {
      od::array list = array_of(v);
      for (auto result : list) {
        od::value element = element_value(result, where(v));
        if (!expect_object(element, element_of("attributes"))) continue;
        read_attribute(element, depth + 1);
        ++count;
      }
    }
    out.clear();
    put_varint(out, count);
    out += s_.entries;
  }

  void read_attribute(od::value& v, int depth) {
    const char* start = where(v);
    std::string_view key;
    bool has_key = false;
    s_.value.clear();
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, start);
      const std::string_view k = key_of(field);
      if (k == "key") {
        od::value& key_value = field.value();
        const od::json_type type = type_of(key_value);
        if (type != od::json_type::string) {
          fail_type(member("key"), type, "a text", where(key_value));
        }
        check(key_value.get_string().get(key), where(key_value));
        has_key = true;
      } else if (k == "value") {
        read_value(field.value(), s_.value, depth + 1);
      }
    }
    if (!has_key) fail("an attribute without \"key\"", start);
    const uint64_t ref = store_.key_ref(key);
    put_varint(s_.entries, ref);
    if (ref == 0) put_text(s_.entries, key);
    if (s_.value.empty()) {
      put_byte(s_.entries, static_cast<uint8_t>(ValueKind::Empty));
    } else {
      s_.entries += s_.value;
    }
  }

  // One of the value members, as read: the last one given decides.
  struct Value {
    explicit Value(ValueKind k = ValueKind::String, std::string_view t = {}) : kind(k), text(t) {}
    ValueKind kind;
    std::string_view text;
    bool flag = false;
    int64_t integer = 0;
    double number = 0;
    std::string json;  // arrays and key/value lists
    bool given = false;
  };

  void read_value(od::value& v, std::string& out, int depth) {
    out.clear();
    Value value;
    if (!read_any(v, value, depth)) return;
    put_byte(out, static_cast<uint8_t>(value.kind));
    switch (value.kind) {
      case ValueKind::Bool:
        put_byte(out, value.flag ? 1 : 0);
        break;
      case ValueKind::Int:
        put_int(out, value.integer);
        break;
      case ValueKind::Double:
        put_double(out, value.number);
        break;
      case ValueKind::Composite:
        put_text(out, value.json);
        break;
      default:
        put_text(out, value.text);
        break;
    }
  }

  // An AnyValue object at nesting level `depth`; false when null or without a known member.
  bool read_any(od::value& v, Value& out, int depth) {
    if (!expect_object(v, member("value"))) return false;
    if (depth > kMaxDepth) fail("recursion limit exceeded", where(v));
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      od::value& value = field.value();
      if (key == "stringValue") {
        out = Value(ValueKind::String, text(value, key));
      } else if (key == "boolValue") {
        const od::json_type type = type_of(value);
        if (type != od::json_type::boolean) fail_type(member(key), type, "a boolean", where(value));
        out = Value(ValueKind::Bool);
        check(value.get_bool().get(out.flag), where(value));
      } else if (key == "intValue") {
        out = Value(ValueKind::Int);
        out.integer = read_int(value, key);
      } else if (key == "doubleValue") {
        out = Value(ValueKind::Double);
        read_double(value, key, out);
      } else if (key == "bytesValue") {
        out = Value(ValueKind::Bytes, text(value, key));
      } else if (key == "arrayValue" || key == "kvlistValue") {
        out = Value(ValueKind::Composite);
        out.json = to_compact_json(key == "arrayValue" ? read_array_value(value, depth + 1)
                                                       : read_kvlist_value(value, depth + 1));
      } else {
        continue;
      }
      out.given = true;
    }
    return out.given;
  }

  int64_t read_int(od::value& v, std::string_view name) {
    constexpr const char* kExpected = "a text of digits or an integer";
    const od::json_type type = type_of(v);
    int64_t n = 0;
    if (type == od::json_type::number) {
      if (v.get_int64().get(n) != simdjson::SUCCESS) fail_value(member(name), v, kExpected);
    } else if (type == od::json_type::string) {
      std::string_view t;
      check(v.get_string().get(t), where(v));
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
      if (t.empty() || ec != std::errc() || end != t.data() + t.size()) {
        fail_value(member(name), v, kExpected);
      }
    } else if (type != od::json_type::null) {
      fail_type(member(name), type, kExpected, where(v));
    }
    return n;
  }

  // A JSON number, or a text of one; the texts NaN, Infinity and -Infinity stay texts.
  void read_double(od::value& v, std::string_view name, Value& out) {
    constexpr const char* kExpected = "a number or a text of one";
    const od::json_type type = type_of(v);
    if (type == od::json_type::number) {
      if (v.get_double().get(out.number) != simdjson::SUCCESS) {
        fail_value(member(name), v, kExpected);
      }
    } else if (type == od::json_type::string) {
      std::string_view t;
      check(v.get_string().get(t), where(v));
      if (t == "NaN" || t == "Infinity" || t == "-Infinity") {
        out.kind = ValueKind::DoubleText;
        out.text = t;
        return;
      }
      const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), out.number);
      if (t.empty() || ec != std::errc() || end != t.data() + t.size() ||
          !std::isfinite(out.number)) {
        fail_value(member(name), v, kExpected);
      }
    } else if (type != od::json_type::null) {
      fail_type(member(name), type, kExpected, where(v));
    }
  }

  JsonValue read_array_value(od::value& v, int depth) {
    JsonValue::Array elements;
    if (expect_object(v, member("arrayValue"))) {
      od::object object = object_of(v);
      for (auto result : object) {
        od::field field = field_of(result, where(v));
        if (key_of(field) != "values") continue;
        od::value& values = field.value();
        elements.clear();
        if (!expect_array(values, "values")) continue;
        od::array list = array_of(values);
        for (auto element_result : list) {
          od::value element = element_value(element_result, where(values));
          elements.push_back(read_nested(element, depth + 2));
        }
      }
    }
    return JsonValue(std::move(elements));
  }

  JsonValue read_kvlist_value(od::value& v, int depth) {
    JsonValue::Object members;
    if (expect_object(v, member("kvlistValue"))) {
      od::object object = object_of(v);
      for (auto result : object) {
        od::field field = field_of(result, where(v));
        if (key_of(field) != "values") continue;
        od::value& values = field.value();
        members.clear();
        if (!expect_array(values, "values")) continue;
        od::array list = array_of(values);
        for (auto element_result : list) {
          od::value element = element_value(element_result, where(values));
          if (!expect_object(element, element_of("values"))) continue;
          read_nested_member(element, members, depth + 2);
        }
      }
    }
    sort_members(members);
    return JsonValue(std::move(members));
  }

  void read_nested_member(od::value& v, JsonValue::Object& members, int depth) {
    if (depth > kMaxDepth) fail("recursion limit exceeded", where(v));
    const char* start = where(v);
    std::string key;
    bool has_key = false;
    JsonValue value;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, start);
      const std::string_view k = key_of(field);
      if (k == "key") {
        key = std::string(text(field.value(), k));
        has_key = true;
      } else if (k == "value") {
        value = read_nested(field.value(), depth + 1);
      }
    }
    if (!has_key) fail("an attribute without \"key\"", start);
    members.emplace_back(std::move(key), std::move(value));
  }

  // A value inside an array or list: arrays and lists stay values (not texts).
  JsonValue read_nested(od::value& v, int depth) {
    if (!expect_object(v, member("value"))) return JsonValue();
    if (depth > kMaxDepth) fail("recursion limit exceeded", where(v));
    JsonValue out;
    od::object object = object_of(v);
    for (auto result : object) {
      od::field field = field_of(result, where(v));
      const std::string_view key = key_of(field);
      od::value& value = field.value();
      if (key == "stringValue" || key == "bytesValue") {
        out = JsonValue(std::string(text(value, key)));
      } else if (key == "boolValue") {
        const od::json_type type = type_of(value);
        if (type != od::json_type::boolean) fail_type(member(key), type, "a boolean", where(value));
        bool b = false;
        check(value.get_bool().get(b), where(value));
        out = JsonValue(b);
      } else if (key == "intValue") {
        const int64_t n = read_int(value, key);
        out = n >= 0 ? JsonValue(static_cast<uint64_t>(n)) : JsonValue(n);
      } else if (key == "doubleValue") {
        Value d;
        read_double(value, key, d);
        out =
            d.kind == ValueKind::DoubleText ? JsonValue(std::string(d.text)) : JsonValue(d.number);
      } else if (key == "arrayValue") {
        out = read_array_value(value, depth + 1);
      } else if (key == "kvlistValue") {
        out = read_kvlist_value(value, depth + 1);
      }
    }
    return out;
  }

  SpanStore& store_;
  ReadScratch& s_;
  od::document& doc_;
  uint64_t source_file_;
};

bool is_blank(const char* p, const char* end) {
  for (; p < end; ++p) {
    if (std::strchr(" \t\r", *p) == nullptr) return false;
  }
  return true;
}

}  // namespace

TextPosition text_position(std::string_view text, size_t offset) {
  offset = std::min(offset, text.size());
  TextPosition pos;
  size_t line_start = 0;
  const char* p = text.data();
  const char* end = text.data() + offset;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (nl == nullptr) break;
    ++pos.line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(p - text.data());
  }
  pos.column = offset - line_start + 1;
  return pos;
}

JsonSpanReader::JsonSpanReader(od::parser& parser, SpanStore& store)
    : parser_(parser), store_(store), scratch_(std::make_unique<ReadScratch>()) {}

JsonSpanReader::~JsonSpanReader() = default;

namespace {

// Reads the document in [start, start + size) of `text` (a file's whole padded text); false
// with the description of the fault.
bool read_one(od::parser& parser, SpanStore& store, ReadScratch& scratch, std::string_view text,
              const char* start, size_t size, bool as_line, uint64_t source_file,
              std::string& error) {
  const size_t capacity = static_cast<size_t>(text.data() + text.size() - start) + kJsonPadding;
  Failure failure;
  od::document doc;
  const error_code code =
      parser.iterate(simdjson::padded_string_view(start, size, capacity)).get(doc);
  if (code != simdjson::SUCCESS) {
    failure = Failure{fmt::format("invalid JSON ({})", simdjson::error_message(code)), start};
  } else {
    try {
      DocumentReading(store, scratch, doc, source_file).read_root(start, as_line);
      return true;
    } catch (Failure& f) {
      failure = std::move(f);
    }
  }
  const char* where = failure.where != nullptr ? failure.where : start;
  const TextPosition pos = text_position(text, static_cast<size_t>(where - text.data()));
  error = fmt::format("{} at line {} column {}", failure.message, pos.line, pos.column);
  return false;
}

}  // namespace

bool JsonSpanReader::read_document(std::string_view text, uint64_t source_file,
                                   std::string& error) {
  return read_one(parser_, store_, *scratch_, text, text.data(), text.size(), false, source_file,
                  error);
}

bool JsonSpanReader::read_lines(std::string_view text, uint64_t source_file, std::string& error) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    const char* line_end = nl != nullptr ? static_cast<const char*>(nl) : end;
    if (!is_blank(p, line_end)) {
      while (std::strchr(" \t\r", *p) != nullptr) ++p;
      if (!read_one(parser_, store_, *scratch_, text, p, static_cast<size_t>(line_end - p), true,
                    source_file, error)) {
        return false;
      }
    }
    p = line_end + 1;
  }
  return true;
}

}  // namespace vandrel::otlp
