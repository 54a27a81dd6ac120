// The reading walks simdjson's DOM (parsed and checked whole, one document or line at a
// time): faster than a value-by-value walk when nearly every value is read. The DOM keeps no
// places in the text, so a failure carries the path of member and element numbers to the
// value at fault, and the place is looked up once, with json_locate.
#include "raw/otlp_json.h"

#include <fmt/format.h>

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cmath>
#include <cstring>
#include <unordered_map>
#include <vector>

#include "raw/json_locate.h"
#include "raw/json_pieces.h"
#include "raw/json_value.h"
#include "raw/otlp_ids.h"
#include "raw/otlp_record.h"
#include "raw/padded_buffer.h"
#include "utils/float_digits.h"
#include "utils/task_thread.h"

namespace vandrel::otlp {

namespace dom = simdjson::dom;
using simdjson::error_code;
using Type = dom::element_type;

// Numbers the store gave this thread before, by the text as the store keeps it: a text met
// again is numbered without the store's lock, which the other reading thread contends for.
// Bounded, so a hostile input cannot grow it without end (texts beyond go to the store).
class LocalNumbers {
 public:
  // The text as the store keeps it, with its number; nullptr when not met.
  const std::pair<const std::string_view, uint64_t>* find(std::string_view text) const {
    const auto it = numbers_.find(text);
    return it == numbers_.end() ? nullptr : &*it;
  }
  void remember(std::string_view kept, uint64_t number) {
    if (!kept.empty() && numbers_.size() < kMaxTexts) numbers_.emplace(kept, number);
  }

 private:
  static constexpr size_t kMaxTexts = size_t{1} << 14;
  std::unordered_map<std::string_view, uint64_t> numbers_;
};

// The keys of the attribute list of one kind read last, by position: lists of a kind mostly
// have the same keys in the same order, and a key found here needs no look-up at all.
class KeyGuesses {
 public:
  uint64_t ref(std::string_view key, size_t position, SpanStore& store, LocalNumbers& known) {
    if (position < kPositions) {
      const uint64_t guess = guesses_[position];
      if (guess != 0 && texts_[position] == key) return guess;
    }
    std::string_view stored;
    uint64_t ref;
    if (const auto* found = known.find(key)) {
      stored = found->first;
      ref = found->second;
    } else {
      ref = store.key_ref(key, &stored);
      known.remember(stored, ref);
    }
    if (position < kPositions) {
      guesses_[position] = ref;
      texts_[position] = stored;
    }
    return ref;
  }

 private:
  static constexpr size_t kPositions = 32;
  uint64_t guesses_[kPositions] = {};
  std::string_view texts_[kPositions];  // as the store keeps them
};

// The number of the resource or scope read last, which mostly comes again, and of those read
// before.
class LastEntry {
 public:
  template <typename Intern>
  uint32_t number(std::string_view encoded, Intern&& intern) {
    if (!bytes_.empty() && bytes_ == encoded) return number_;
    if (const auto* found = known_.find(encoded)) {
      bytes_ = found->first;
      number_ = static_cast<uint32_t>(found->second);
      return number_;
    }
    number_ = intern(encoded, &bytes_);
    known_.remember(bytes_, number_);
    return number_;
  }

 private:
  uint32_t number_ = 0;
  std::string_view bytes_;  // as the store keeps them
  LocalNumbers known_;
};

// Buffers kept from one document to the next.
struct ReadScratch {
  KeyGuesses resource_keys, span_keys, event_keys;
  LocalNumbers keys;  // of all three kinds
  LastEntry last_resource, last_scope;
  std::string trace_id, span_id, parent_id;
  std::string body;
  std::string span_attributes, event_attributes, events;
  std::string resource, scope;
  std::vector<SpanRecord*> resource_records, scope_records;
};

// Spans written but not yet added to their traces, in reading order: runs of spans of one
// trace, chained already, with the hash of their trace id, so that adding them to their traces
// is little work for the thread that does it.
struct StagedSpans {
  std::string trace_ids;  // one for each run, one after the other
  struct Run {
    uint32_t trace_id_size;
    uint32_t count;
    size_t hash;
    SpanRecord* first;
    SpanRecord* last;
  };
  std::vector<Run> runs;

  void add(std::string_view trace_id, SpanRecord* record) {
    if (!runs.empty()) {
      Run& run = runs.back();
      if (std::string_view(trace_ids).substr(trace_ids.size() - run.trace_id_size) == trace_id) {
        run.last->next = record;
        run.last = record;
        ++run.count;
        return;
      }
    }
    trace_ids += trace_id;
    runs.push_back(
        Run{static_cast<uint32_t>(trace_id.size()), 1, TextSet::hash(trace_id), record, record});
  }
  void link_into(SpanStore& store, uint64_t source_file) {
    size_t at = 0;
    for (const Run& run : runs) {
      store.link_spans(std::string_view(trace_ids).substr(at, run.trace_id_size), run.hash,
                       run.first, run.last, run.count, source_file);
      at += run.trace_id_size;
    }
    trace_ids.clear();
    runs.clear();
  }
};

// What one thread reads with: its parser and buffers, the arena its records go to and, unless
// it adds them to their traces itself, where they wait for that (the group it reads).
struct Walker {
  simdjson::dom::parser parser;  // of one line at a time (lines read in pieces aside)
  ReadScratch scratch;
  size_t arena = 0;
  StagedSpans* staged = nullptr;
};

namespace {

// What stops the reading: the description, and the member and element numbers that lead
// to the value at fault, innermost first (filled in while the failure passes outwards).
using Failure = JsonPathFailure;

[[noreturn]] void fail(std::string message) {
  throw Failure{std::move(message), {}};
}

// Runs `f` on each member (key, value) of `object` (an element known to be an object),
// numbering a failure's path.
template <class F>
void each_member(dom::element object, F&& f) {
  uint32_t i = 0;
  const dom::object members(object.get_object().value_unsafe());
  for (const dom::key_value_pair member : members) {
    try {
      f(member.key, member.value);
    } catch (Failure& failure) {
      failure.path.push_back(i);
      throw;
    }
    ++i;
  }
}

template <class F>
void each_element(dom::element array, F&& f) {
  uint32_t i = 0;
  const dom::array elements(array.get_array().value_unsafe());
  for (const dom::element element : elements) {
    try {
      f(element);
    } catch (Failure& failure) {
      failure.path.push_back(i);
      throw;
    }
    ++i;
  }
}

const char* kind_name(Type type) {
  switch (type) {
    case Type::ARRAY:
      return "an array";
    case Type::OBJECT:
      return "an object";
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
      return "a number";
    case Type::STRING:
      return "a text";
    case Type::BOOL:
      return "a boolean";
    default:
      return "null";
  }
}

// How a message names a value: member "x", or an element of "x". (Put into words only when
// a message is written.)
struct Name {
  std::string_view name;
  bool element = false;
  std::string text() const {
    return element ? fmt::format("an element of \"{}\"", name) : fmt::format("member \"{}\"", name);
  }
};

Name member(std::string_view name) {
  return Name{name, false};
}

Name element_of(std::string_view name) {
  return Name{name, true};
}

[[noreturn]] void fail_type(Name what, dom::element found, const char* expected) {
  fail(fmt::format("{} is {}, expected {}", what.text(), kind_name(found.type()), expected));
}

// A wrong value of the right kind, shown as JSON (a text shortened).
[[noreturn]] void fail_value(Name what, dom::element found, const char* expected) {
  std::string shown;
  switch (found.type()) {
    case Type::INT64:
      shown = std::to_string(int64_t(found));
      break;
    case Type::UINT64:
      shown = std::to_string(uint64_t(found));
      break;
    case Type::DOUBLE:
      shown = float_text(double(found), kJsonFloat);
      break;
    default: {
      const std::string_view text(found);
      shown = "the text " + to_compact_json(JsonValue(std::string(text.substr(0, 64)))) +
              (text.size() > 64 ? "..." : "");
    }
  }
  fail(fmt::format("{} is {}, expected {}", what.text(), shown, expected));
}

// An optional member that must be an object or array: false for null.
bool expect(dom::element v, Type type, Name what) {
  const Type found = v.type();
  if (found == type) return true;
  if (found == Type::NULL_VALUE) return false;
  fail_type(what, v, type == Type::ARRAY ? "an array" : "an object");
}

std::string_view text(dom::element v, std::string_view name) {
  const Type type = v.type();
  if (type == Type::STRING) return std::string_view(v);
  if (type != Type::NULL_VALUE) fail_type(member(name), v, "a text");
  return {};
}

constexpr std::string_view kSpanKinds[] = {"SPAN_KIND_UNSPECIFIED", "SPAN_KIND_INTERNAL",
                                           "SPAN_KIND_SERVER",      "SPAN_KIND_CLIENT",
                                           "SPAN_KIND_PRODUCER",    "SPAN_KIND_CONSUMER"};
constexpr std::string_view kStatusCodes[] = {"STATUS_CODE_UNSET", "STATUS_CODE_OK",
                                             "STATUS_CODE_ERROR"};

// A number of an enumeration, given as an integer or by name; 0 for numbers and names out of
// its range (as if unset).
template <size_t N>
uint8_t read_enum(dom::element v, std::string_view name, const std::string_view (&names)[N],
                  const char* expected) {
  switch (v.type()) {
    case Type::STRING: {
      const std::string_view t(v);
      for (size_t i = 0; i < N; ++i) {
        if (names[i] == t) return static_cast<uint8_t>(i);
      }
      return 0;
    }
    case Type::INT64: {
      const auto n = int64_t(v);
      return n >= 0 && static_cast<uint64_t>(n) < N ? static_cast<uint8_t>(n) : 0;
    }
    case Type::UINT64:
      return 0;
    case Type::NULL_VALUE:
      return 0;
    case Type::DOUBLE:
      fail_value(member(name), v, expected);
    default:
      fail_type(member(name), v, expected);
  }
}

template <class Int>
bool parse_whole(std::string_view t, Int& n) {
  const auto [end, ec] = std::from_chars(t.data(), t.data() + t.size(), n);
  return !t.empty() && ec == std::errc() && end == t.data() + t.size();
}

// Nanoseconds since the epoch: a JSON integer or a JSON text of digits; null is 0.
uint64_t read_time(dom::element v, std::string_view name) {
  constexpr const char* kExpected = "a text of digits or an integer";
  uint64_t n = 0;
  switch (v.type()) {
    case Type::UINT64:
      return uint64_t(v);
    case Type::INT64:
      if (int64_t(v) < 0) fail_value(member(name), v, kExpected);
      return static_cast<uint64_t>(int64_t(v));
    case Type::STRING: {
      const std::string_view t(v);
      if (t.front() == '-' || !parse_whole(t, n)) fail_value(member(name), v, kExpected);
      return n;
    }
    case Type::NULL_VALUE:
      return 0;
    case Type::DOUBLE:
      fail_value(member(name), v, kExpected);
    default:
      fail_type(member(name), v, kExpected);
  }
}

int64_t read_int(dom::element v, std::string_view name) {
  constexpr const char* kExpected = "a text of digits or an integer";
  int64_t n = 0;
  switch (v.type()) {
    case Type::INT64:
      return int64_t(v);
    case Type::STRING:
      if (!parse_whole(std::string_view(v), n)) fail_value(member(name), v, kExpected);
      return n;
    case Type::NULL_VALUE:
      return 0;
    case Type::UINT64:
    case Type::DOUBLE:
      fail_value(member(name), v, kExpected);
    default:
      fail_type(member(name), v, kExpected);
  }
}

// One of the value members of an AnyValue as read: the last one given decides.
// (Only the member that the kind names is set: the value is made for every attribute, and
// zeroing all of it measured slower than the rest of its reading.)
struct Value {
  ValueKind kind = ValueKind::Empty;
  std::string_view text;
  bool flag;
  int64_t integer;
  double number;
};

// A JSON number, or a text of one; the texts NaN, Infinity and -Infinity stay texts.
void read_double(dom::element v, std::string_view name, Value& out) {
  constexpr const char* kExpected = "a number or a text of one";
  out.kind = ValueKind::Double;
  out.number = 0;
  switch (v.type()) {
    case Type::INT64:
    case Type::UINT64:
    case Type::DOUBLE:
      out.number = double(v);
      return;
    case Type::STRING: {
      const std::string_view t(v);
      if (t == "NaN" || t == "Infinity" || t == "-Infinity") {
        out.kind = ValueKind::DoubleText;
        out.text = t;
      } else if (!parse_whole(t, out.number) || !std::isfinite(out.number)) {
        fail_value(member(name), v, kExpected);
      }
      return;
    }
    case Type::NULL_VALUE:
      return;
    default:
      fail_type(member(name), v, kExpected);
  }
}

bool read_bool(dom::element v, std::string_view name) {
  const Type type = v.type();
  if (type == Type::BOOL) return bool(v);
  if (type != Type::NULL_VALUE) fail_type(member(name), v, "a boolean");
  return false;
}

JsonValue read_nested(dom::element v);

// (The parser refuses documents nested deeper than kMaxJsonDepth, which bounds the recursion
// through arrayValue and kvlistValue.)
JsonValue read_array_value(dom::element v) {
  JsonValue::Array elements;
  if (expect(v, Type::OBJECT, member("arrayValue"))) {
    each_member(v, [&](std::string_view key, dom::element values) {
      if (key != "values") return;
      elements.clear();
      if (!expect(values, Type::ARRAY, member("values"))) return;
      each_element(values, [&](dom::element element) { elements.push_back(read_nested(element)); });
    });
  }
  return JsonValue(std::move(elements));
}

// Members sorted byte-wise by key, a repeated key keeping its later value.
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

JsonValue read_kvlist_value(dom::element v) {
  JsonValue::Object members;
  if (expect(v, Type::OBJECT, member("kvlistValue"))) {
    each_member(v, [&](std::string_view key, dom::element values) {
      if (key != "values") return;
      members.clear();
      if (!expect(values, Type::ARRAY, member("values"))) return;
      each_element(values, [&](dom::element element) {
        if (!expect(element, Type::OBJECT, element_of("values"))) return;
        std::string name;
        bool has_key = false;
        JsonValue value;
        each_member(element, [&](std::string_view k, dom::element m) {
          if (k == "key") {
            name = std::string(text(m, k));
            has_key = true;
          } else if (k == "value") {
            value = read_nested(m);
          }
        });
        if (!has_key) fail("an attribute without \"key\"");
        members.emplace_back(std::move(name), std::move(value));
      });
    });
  }
  sort_members(members);
  return JsonValue(std::move(members));
}

// An AnyValue read into `out` (an array or key/value list into `composite`); false when
// null or without a known member.
bool read_any(dom::element v, Value& out, JsonValue& composite) {
  if (!expect(v, Type::OBJECT, member("value"))) return false;
  bool given = false;
  each_member(v, [&](std::string_view key, dom::element value) {
    switch (key.size()) {
      case 8:
        if (key != "intValue") return;
        out.kind = ValueKind::Int;
        out.integer = read_int(value, key);
        break;
      case 9:
        if (key != "boolValue") return;
        out.kind = ValueKind::Bool;
        out.flag = read_bool(value, key);
        break;
      case 10:
        if (key == "bytesValue") {
          out.kind = ValueKind::Bytes;
          out.text = text(value, key);
        } else if (key == "arrayValue") {
          out.kind = ValueKind::Composite;
          composite = read_array_value(value);
        } else {
          return;
        }
        break;
      case 11:
        if (key == "stringValue") {
          out.kind = ValueKind::String;
          out.text = text(value, key);
        } else if (key == "doubleValue") {
          read_double(value, key, out);
        } else if (key == "kvlistValue") {
          out.kind = ValueKind::Composite;
          composite = read_kvlist_value(value);
        } else {
          return;
        }
        break;
      default:
        return;
    }
    given = true;
  });
  return given;
}

// A value inside an array or list, as a plain JSON value (null when empty).
JsonValue read_nested(dom::element v) {
  Value value;
  JsonValue composite;
  if (!read_any(v, value, composite)) return JsonValue();
  switch (value.kind) {
    case ValueKind::Bool:
      return JsonValue(value.flag);
    case ValueKind::Int:
      return value.integer >= 0 ? JsonValue(static_cast<uint64_t>(value.integer))
                                : JsonValue(value.integer);
    case ValueKind::Double:
      return JsonValue(value.number);
    case ValueKind::Composite:
      return composite;
    default:
      return JsonValue(std::string(value.text));
  }
}

// The reading of one document into the store.
class DocumentReading {
 public:
  DocumentReading(SpanStore& store, Walker& walker, uint64_t source_file)
      : store_(store), walker_(walker), s_(walker.scratch), source_file_(source_file) {}

  void read_root(dom::element root, bool as_line) {
    if (root.type() != Type::OBJECT) fail(not_otlp(as_line));
    bool found = false;
    each_member(root, [&](std::string_view key, dom::element v) { read_member(key, v, found); });
    if (!found) fail(not_otlp(as_line));
  }

  static const char* not_otlp(bool as_line) {
    return as_line ? "a line that is not an OTLP document (an object with \"resourceSpans\")"
                   : "not an OTLP document (an object with \"resourceSpans\")";
  }

  // A member of the top-level object; `found` is set by one that holds resource spans.
  void read_member(std::string_view key, dom::element v, bool& found) {
    if (key == "resourceSpans" || key == "batches") {
      read_resource_spans_list(v, key);
      found = true;
    } else if ((key == "result" || key == "trace") && v.type() == Type::OBJECT) {
      each_member(
          v, [&](std::string_view k, dom::element spans) { read_wrapped_member(k, spans, found); });
    }
  }

  // A member of the object of "result" or "trace".
  void read_wrapped_member(std::string_view key, dom::element v, bool& found) {
    if (key != "resourceSpans") return;
    read_resource_spans_list(v, key);
    found = true;
  }

  // The list of resource spans of member `key` (null: none).
  void read_resource_spans_list(dom::element v, std::string_view key) {
    read_list(v, key, &DocumentReading::read_resource_spans);
  }

 private:
  using ElementReader = void (DocumentReading::*)(dom::element);

  // The objects of a list member (null: none).
  void read_list(dom::element v, std::string_view name, ElementReader read) {
    if (!expect(v, Type::ARRAY, member(name))) return;
    each_element(v, [&](dom::element element) {
      if (expect(element, Type::OBJECT, element_of(name))) (this->*read)(element);
    });
  }

  void read_resource_spans(dom::element v) {
    s_.resource_records.clear();
    uint32_t resource = 0;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "resource") {
        resource = read_resource(m);
      } else if (key == "scopeSpans" || key == "instrumentationLibrarySpans") {
        read_list(m, key, &DocumentReading::read_scope_spans);
      }
    });
    // The resource may come after its spans.
    for (SpanRecord* record : s_.resource_records) record->resource = resource;
  }

  uint32_t read_resource(dom::element v) {
    if (!expect(v, Type::OBJECT, member("resource"))) return 0;
    s_.resource.assign(1, '\0');
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "attributes") read_attributes(m, s_.resource, s_.resource_keys);
    });
    return s_.last_resource.number(s_.resource,
                                   [&](std::string_view bytes, std::string_view* kept) {
                                     return store_.resource(bytes, kept);
                                   });
  }

  void read_scope_spans(dom::element v) {
    s_.scope_records.clear();
    uint32_t scope = 0;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "scope" || key == "instrumentationLibrary") {
        scope = read_scope(m, key);
      } else if (key == "spans") {
        read_list(m, key, &DocumentReading::read_span);
      }
    });
    for (SpanRecord* record : s_.scope_records) record->scope = scope;
  }

  uint32_t read_scope(dom::element v, std::string_view name) {
    if (!expect(v, Type::OBJECT, member(name))) return 0;
    std::string_view scope_name, version;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "name") {
        scope_name = text(m, key);
      } else if (key == "version") {
        version = text(m, key);
      }
    });
    s_.scope.clear();
    put_text(s_.scope, scope_name);
    put_text(s_.scope, version);
    return s_.last_scope.number(s_.scope, [&](std::string_view bytes, std::string_view* kept) {
      return store_.scope(bytes, kept);
    });
  }

  void read_span(dom::element v) {
    s_.trace_id.clear();
    s_.span_id.clear();
    s_.parent_id.clear();
    s_.span_attributes.assign(1, '\0');
    s_.events.assign(1, '\0');
    std::string_view name, status_message;
    uint64_t start_time = 0, end_time = 0;
    uint8_t kind = 0, status = 0;
    each_member(v, [&](std::string_view key, dom::element m) {
      switch (key.size()) {
        case 4:
          if (key == "name") name = text(m, key);
          if (key == "kind")
            kind = read_enum(m, key, kSpanKinds, "an integer or a SPAN_KIND_ name");
          break;
        case 6:
          if (key == "spanId") read_id(m, key, kBase64SpanIdLength, s_.span_id);
          if (key == "status") read_status(m, status, status_message);
          if (key == "events") read_events(m);
          break;
        case 7:
          if (key == "traceId") read_id(m, key, kBase64TraceIdLength, s_.trace_id);
          break;
        case 10:
          if (key == "attributes") read_attributes(m, s_.span_attributes, s_.span_keys);
          break;
        case 12:
          if (key == "parentSpanId") read_id(m, key, kBase64SpanIdLength, s_.parent_id);
          break;
        case 15:
          if (key == "endTimeUnixNano") end_time = read_time(m, key);
          break;
        case 17:
          if (key == "startTimeUnixNano") start_time = read_time(m, key);
          break;
        default:
          break;
      }
    });
    if (s_.trace_id.empty()) fail("a span without \"traceId\"");
    if (s_.span_id.empty()) fail("a span without \"spanId\"");
    if (is_zero_id(s_.parent_id)) s_.parent_id.clear();

    std::string& head = s_.body;
    head.clear();
    put_text(head, s_.span_id);
    put_text(head, s_.parent_id);
    put_text(head, name);
    put_varint(head, start_time);
    put_varint(head, end_time);
    put_byte(head, kind);
    put_byte(head, status);
    put_text(head, status_message);
    SpanRecord* record = store_.write_span(walker_.arena, {head, s_.span_attributes, s_.events});
    if (walker_.staged != nullptr) {
      walker_.staged->add(s_.trace_id, record);
    } else {
      store_.link_span(s_.trace_id, record, source_file_);
    }
    s_.resource_records.push_back(record);
    s_.scope_records.push_back(record);
  }

  void read_id(dom::element v, std::string_view name, size_t base64_length, std::string& out) {
    out.clear();
    append_otlp_id(text(v, name), base64_length, out);
  }

  void read_status(dom::element v, uint8_t& code, std::string_view& message) {
    if (!expect(v, Type::OBJECT, member("status"))) return;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "code") {
        code = read_enum(m, key, kStatusCodes, "an integer or a STATUS_CODE_ name");
      } else if (key == "message") {
        message = text(m, key);
      }
    });
  }

  void read_events(dom::element v) {
    size_t count = 0;
    s_.events.assign(1, '\0');  // room for the count
    if (expect(v, Type::ARRAY, member("events"))) {
      each_element(v, [&](dom::element element) {
        if (!expect(element, Type::OBJECT, element_of("events"))) return;
        read_event(element);
        ++count;
      });
    }
    put_count_before(s_.events, 0, count);
  }

  void read_event(dom::element v) {
    uint64_t time = 0;
    std::string_view name;
    s_.event_attributes.assign(1, '\0');
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "timeUnixNano") {
        time = read_time(m, key);
      } else if (key == "name") {
        name = text(m, key);
      } else if (key == "attributes") {
        read_attributes(m, s_.event_attributes, s_.event_keys);
      }
    });
    put_varint(s_.events, time);
    put_text(s_.events, name);
    s_.events += s_.event_attributes;
  }

  // An attribute list as otlp_record.h writes it, into `out` (replacing what it held).
  void read_attributes(dom::element v, std::string& out, KeyGuesses& guesses) {
    size_t count = 0;
    out.assign(1, '\0');  // room for the count
    if (expect(v, Type::ARRAY, member("attributes"))) {
      each_element(v, [&](dom::element element) {
        if (!expect(element, Type::OBJECT, element_of("attributes"))) return;
        read_attribute(element, out, guesses, count);
        ++count;
      });
    }
    put_count_before(out, 0, count);
  }

  void read_attribute(dom::element v, std::string& out, KeyGuesses& guesses, size_t position) {
    std::string_view key;
    bool has_key = false;
    Value value;
    each_member(v, [&](std::string_view k, dom::element m) {
      if (k == "key") {
        if (m.type() != Type::STRING) fail_type(member(k), m, "a text");
        key = std::string_view(m);
        has_key = true;
      } else if (k == "value") {
        value.kind = ValueKind::Empty;
        read_any(m, value, composite_);
      }
    });
    if (!has_key) fail("an attribute without \"key\"");
    const uint64_t ref = guesses.ref(key, position, store_, s_.keys);
    put_varint(out, ref);
    if (ref == 0) put_text(out, key);
    put_byte(out, static_cast<uint8_t>(value.kind));
    switch (value.kind) {
      case ValueKind::Empty:
        break;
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
        put_text(out, to_compact_json(composite_));
        break;
      default:
        put_text(out, value.text);
        break;
    }
  }

  SpanStore& store_;
  Walker& walker_;
  ReadScratch& s_;
  uint64_t source_file_;
  JsonValue composite_;
};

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

namespace {

// A parser's memory grows to the largest document it parsed; after a document larger than
// this it is given back (the DOM of a document takes about three times its size).
constexpr size_t kParserKeptBytes = size_t{16} << 20;

void reset_parser(dom::parser& parser) {
  parser = dom::parser();
  // The depth limit holds from the first document on (parsers grow keeping it).
  if (parser.allocate(simdjson::SIMDJSON_PADDING, kMaxJsonDepth) != simdjson::SUCCESS) {
    throw std::bad_alloc();
  }
}

// The non-blank lines of JSON Lines, each without the blanks before it, taken one at a time
// or as a run of whole lines.
class LineCursor {
 public:
  explicit LineCursor(std::string_view text) : p_(text.data()), end_(text.data() + text.size()) {}

  // Whether no non-blank line is left.
  bool at_end() {
    skip_blanks();
    return p_ == end_;
  }
  // Where the next line starts (the end when at_end()).
  const char* next_start() {
    skip_blanks();
    return p_;
  }
  // Passes over the next line, which ends at `line_end`.
  void pass_to(const char* line_end) { p_ = line_end; }

  // The next line (not at_end()).
  std::string_view take_line() {
    skip_blanks();
    const char* start = p_;
    p_ = line_end(start, end_);
    return {start, static_cast<size_t>(p_ - start)};
  }

  // The next lines as one text: from the start of the next line to the end of the one that
  // holds its byte `bytes` (or of the text), up to before a line larger than `max_line`
  // (larger than `bytes`); empty when the next line is such a line (or at_end()).
  std::string_view take_lines(size_t bytes, size_t max_line) {
    skip_blanks();
    const char* start = p_;
    if (static_cast<size_t>(end_ - start) <= bytes) {
      p_ = end_;
      return {start, static_cast<size_t>(end_ - start)};
    }
    const char* target = start + bytes;
    const void* newline_before = memrchr(start, '\n', static_cast<size_t>(target - start));
    const char* last_start =
        newline_before != nullptr ? static_cast<const char*>(newline_before) + 1 : start;
    const char* content = last_start;
    while (content < target && (*content == ' ' || *content == '\t' || *content == '\r')) {
      ++content;
    }
    // Only as far as tells whether the last line is larger than `max_line`.
    const size_t room = std::min(static_cast<size_t>(end_ - content), max_line + 1);
    const char* last_end = line_end(target, content + room);
    if (static_cast<size_t>(last_end - content) > max_line) last_end = last_start;
    p_ = last_end;
    return {start, static_cast<size_t>(last_end - start)};
  }

 private:
  void skip_blanks() {
    while (p_ < end_ && (*p_ == ' ' || *p_ == '\t' || *p_ == '\r' || *p_ == '\n')) ++p_;
  }
  // The newline at or after `p`, or `end`.
  static const char* line_end(const char* p, const char* end) {
    const void* newline = std::memchr(p, '\n', static_cast<size_t>(end - p));
    return newline != nullptr ? static_cast<const char*>(newline) : end;
  }

  const char* p_;
  const char* const end_;
};

// Lines read together: whole lines of about this many bytes.
constexpr size_t kGroupBytes = size_t{96} << 10;
// Groups read at once (the threads meet once a window; its spans wait until it is read).
constexpr size_t kWindowGroups = 64;

}  // namespace

// A group of lines, read together: whole lines, found by the thread that reads them.
struct LineGroup {
  std::string_view lines;

  // Takes the next lines, up to before a line above kWholeParseBytes (read in pieces, alone):
  // none when the next line is one.
  void fill(LineCursor& cursor) { lines = cursor.take_lines(kGroupBytes, kWholeParseBytes); }
  bool empty() const { return lines.empty(); }
};

// A group of the window: its lines, its spans until they are added to their traces and the
// outcome of its reading.
struct GroupSlot {
  LineGroup group;
  StagedSpans staged;
  bool ok = true;
  std::string error;
};

JsonSpanReader::JsonSpanReader(SpanStore& store)
    : store_(store),
      pieces_(std::make_unique<JsonPieceReader>(kMaxJsonDepth)),
      windows_{std::vector<GroupSlot>(kWindowGroups), std::vector<GroupSlot>(kWindowGroups)} {
  reset_parser(parser_);
  for (size_t i = 0; i < SpanStore::kArenas; ++i) {
    walkers_[i] = std::make_unique<Walker>();
    reset_parser(walkers_[i]->parser);
    walkers_[i]->arena = i;
  }
}

JsonSpanReader::~JsonSpanReader() = default;

void JsonSpanReader::forget_store() {
  for (auto& walker : walkers_) walker->scratch = ReadScratch();
}

bool JsonSpanReader::read_in_pieces(std::string_view text, std::string_view piece, bool as_line,
                                    uint64_t source_file, std::string& error) {
  using Use = JsonPieceReader::Use;
  using Member = JsonPieceReader::Member;
  DocumentReading reading(store_, *walkers_[0], source_file);
  bool found = false;
  JsonPieceReader::Handlers handlers;
  handlers.choose = [&](const Member& m) {
    if (m.level == 1 && (m.key == "resourceSpans" || m.key == "batches")) {
      found = true;
      return Use::Batches;
    }
    if (m.level == 1 && (m.key == "result" || m.key == "trace")) return Use::Walk;
    if (m.level == 2 && m.key == "resourceSpans") {
      found = true;
      return Use::Batches;
    }
    return Use::Whole;
  };
  handlers.on_value = [&](const Member& m, dom::element v) {
    if (m.level == 1) {
      reading.read_member(m.key, v, found);
    } else {
      reading.read_wrapped_member(m.key, v, found);
    }
  };
  handlers.on_batch = [&](const Member& m, dom::element batch) {
    reading.read_resource_spans_list(batch, m.key);
  };
  JsonPieceFault fault;
  if (pieces_->read(piece, handlers, fault)) {
    if (found) return true;
    fault.where = piece.data() + (piece.find('{') == std::string_view::npos ? 0 : piece.find('{'));
  }
  if (fault.message.empty()) fault.message = DocumentReading::not_otlp(as_line);
  const TextPosition pos = text_position(text, static_cast<size_t>(fault.where - text.data()));
  error = fmt::format("{} at line {} column {}", fault.message, pos.line, pos.column);
  return false;
}

bool JsonSpanReader::read_one(std::string_view text, std::string_view piece, bool as_line,
                              uint64_t source_file, std::string& error) {
  link_unlinked();
  const bool parsed = parsed_.data() == piece.data() && parsed_.size() == piece.size();
  parsed_ = {};
  if (piece.size() > kWholeParseBytes && !parsed) {
    return read_in_pieces(text, piece, as_line, source_file, error);
  }
  dom::element root;
  error_code code = simdjson::SUCCESS;
  if (parsed) {
    root = parser_.doc.root();  // parsed when the kind of the text was told
  } else {
    code = parser_.parse(piece.data(), piece.size(), false).get(root);
  }
  const bool ok = read_parsed(*walkers_[0], text, piece, as_line, code, root, source_file, error);
  if (ok && parser_.capacity() > kParserKeptBytes) reset_parser(parser_);
  return ok;
}

bool JsonSpanReader::read_parsed(Walker& walker, std::string_view text, std::string_view piece,
                                 bool as_line, error_code code, dom::element root,
                                 uint64_t source_file, std::string& error) {
  std::string message;
  const char* where = piece.data();
  if (code == simdjson::SUCCESS) {
    try {
      DocumentReading(store_, walker, source_file).read_root(root, as_line);
      return true;
    } catch (Failure& failure) {
      std::reverse(failure.path.begin(), failure.path.end());
      if (const char* found = locate_json_path(piece, failure.path)) where = found;
      message = std::move(failure.message);
    }
  } else {
    const JsonFault fault = locate_json_fault(piece, kMaxJsonDepth);
    if (fault.where != nullptr) where = fault.where;
    message = code == simdjson::DEPTH_ERROR ? "recursion limit exceeded"
              : fault.trailing              ? "trailing characters after the document"
                               : fmt::format("invalid JSON ({})", simdjson::error_message(code));
  }
  const TextPosition pos = text_position(text, static_cast<size_t>(where - text.data()));
  error = fmt::format("{} at line {} column {}", message, pos.line, pos.column);
  return false;
}

bool JsonSpanReader::read_document(std::string_view text, uint64_t source_file,
                                   std::string& error) {
  return read_one(text, text, false, source_file, error);
}

bool JsonSpanReader::read_group(size_t walker, std::string_view text, const LineGroup& group,
                                uint64_t source_file, std::string& error) {
  // Each line is read right after it is parsed, while its DOM is in the cache.
  Walker& w = *walkers_[walker];
  for (LineCursor lines(group.lines); !lines.at_end();) {
    const std::string_view line = lines.take_line();
    dom::element root;
    const error_code code = w.parser.parse(line.data(), line.size(), false).get(root);
    if (!read_parsed(w, text, line, true, code, root, source_file, error)) return false;
  }
  return true;
}

void JsonSpanReader::link_unlinked() {
  if (unlinked_ == nullptr) return;
  for (size_t g = 0; g < unlinked_groups_; ++g) {
    (*unlinked_)[g].staged.link_into(store_, unlinked_source_);
  }
  unlinked_ = nullptr;
}

bool JsonSpanReader::read_window(std::string_view text, std::vector<GroupSlot>& window,
                                 size_t groups, std::string_view lead, uint64_t source_file,
                                 std::string& error) {
  // The groups are taken in order, one at a time, by whichever thread is free; once a group
  // failed no more are taken, so every group before the first that failed was read. Read by
  // this thread alone, the spans go to their traces at once. This thread reads the lead line
  // first, while the others start on the groups.
  const size_t free_groups = lead.empty() && groups > 0 ? groups - 1 : groups;
  const size_t helpers = std::min(other_threads_.size(), free_groups);
  const bool shared = helpers > 0;
  std::atomic<size_t> next{0};
  std::atomic<bool> failed{false};
  const auto take_groups = [&](size_t walker) {
    Walker& w = *walkers_[walker];
    for (size_t g; !failed.load(std::memory_order_relaxed) && (g = next.fetch_add(1)) < groups;) {
      GroupSlot& slot = window[g];
      w.staged = shared ? &slot.staged : nullptr;
      slot.ok = read_group(walker, text, slot.group, source_file, slot.error);
      w.staged = nullptr;
      if (!slot.ok) failed = true;
    }
  };
  // The other threads are waited for however the reading ends: those started, from the
  // first not waited for.
  size_t started = 0;
  size_t waited = 0;
  struct WaitForOthers {
    const std::vector<TaskThread*>& threads;
    const size_t& started;
    size_t& waited;
    ~WaitForOthers() {
      while (waited < started) {
        try {
          threads[waited++]->wait();
        } catch (...) {  // (an error of this thread is already on its way)
        }
      }
    }
  } wait_for_others{other_threads_, started, waited};
  // Each other thread starts the next before it reads, so that this thread wakes one; as a
  // task ends only after it started the next (or failed to), waiting for them in order waits
  // for every one that was started.
  const std::function<void(size_t)> run_other = [&](size_t i) {
    if (i + 1 < helpers) other_threads_[i + 1]->start([&run_other, i] { run_other(i + 1); });
    take_groups(i + 1);
  };
  if (helpers > 0) {
    other_threads_[0]->start([&run_other] { run_other(0); });
    started = helpers;
  }
  // The spans of the window before (perhaps of the file before) go to their traces while the
  // other threads read this one: they come first, and the other threads only write records of
  // their own meanwhile. So do those of the lead line, which come next.
  link_unlinked();
  if (!lead.empty()) {
    std::string lead_error;
    if (!read_parsed(*walkers_[0], text, lead, true, simdjson::SUCCESS, parser_.doc.root(),
                     source_file, lead_error)) {
      failed = true;
      while (waited < started) other_threads_[waited++]->wait();
      for (size_t g = 0; g < groups; ++g) window[g] = GroupSlot();
      error = std::move(lead_error);
      return false;
    }
    if (parser_.capacity() > kParserKeptBytes) reset_parser(parser_);
  }
  take_groups(0);
  while (waited < started) other_threads_[waited++]->wait();
  for (size_t g = 0; g < groups; ++g) {
    if (window[g].ok) continue;
    for (size_t i = 0; i < g; ++i) window[i].staged.link_into(store_, source_file);
    error = std::move(window[g].error);
    for (size_t i = g; i < groups; ++i) window[i] = GroupSlot();
    return false;
  }
  // Read whole: its spans go to their traces while the next window is read.
  if (shared) {
    unlinked_ = &window;
    unlinked_groups_ = groups;
    unlinked_source_ = source_file;
  }
  return true;
}

bool JsonSpanReader::read_lines(std::string_view text, uint64_t source_file, std::string& error) {
  LineCursor lines(text);
  // The first line, parsed when the kind of the text was told, is read as it is, while the
  // other threads read the first window.
  std::string_view lead;
  if (!parsed_.empty() && lines.next_start() == parsed_.data()) {
    const char* parsed_end = parsed_.data() + parsed_.size();
    if (parsed_end == text.data() + text.size() || *parsed_end == '\n') {
      lead = parsed_;
      lines.pass_to(parsed_end);
    }
  }
  parsed_ = {};
  for (;;) {
    // (The spans of the window read last wait until the next file's first window or
    // link_waiting().)
    if (lead.empty() && lines.at_end()) return true;
    std::vector<GroupSlot>& window = unlinked_ == &windows_[0] ? windows_[1] : windows_[0];
    size_t groups = 0;
    while (groups < kWindowGroups && !lines.at_end()) {
      window[groups].group.fill(lines);
      if (window[groups].group.empty()) break;
      ++groups;
    }
    if (groups > 0 || !lead.empty()) {
      if (!read_window(text, window, groups, lead, source_file, error)) return false;
      lead = {};
    }
    if (groups < kWindowGroups && !lines.at_end()) {
      // A line too large for the groups: read in pieces, by this thread, after the spans
      // before went to their traces.
      link_unlinked();
      if (!read_in_pieces(text, lines.take_line(), true, source_file, error)) return false;
    }
  }
}

}  // namespace vandrel::otlp
