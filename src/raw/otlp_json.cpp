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
#include "raw/json_numbers.h"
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
  // The copy of a text whose numbers were widened (json_numbers.h).
  PaddedBuffer wide;
  // The records of the spans written from the text read last (DocumentReading).
  std::vector<SpanRecord*> written;
};

// The JSON zeros read where their sign matters: one in a text that holds a `-0` may be that
// `-0` (a double), which the DOM does not tell apart, so the text is read again widened. The
// text is looked at only once such a zero is met.
class ZeroSigns {
 public:
  // The text read from now on; `widened`: its numbers were widened, so a zero is a zero.
  void begin(std::string_view text, bool widened) {
    text_ = text;
    state_ = widened ? State::Plain : State::Unknown;
  }
  // A JSON integer 0 was read where its sign matters.
  void zero() {
    if (state_ == State::Unknown) {
      state_ = holds_negative_zero(text_) ? State::Signed : State::Plain;
    }
    if (state_ == State::Signed) throw NegativeZeroMet{};
  }

 private:
  enum class State { Unknown, Plain, Signed };
  std::string_view text_;
  State state_ = State::Plain;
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
                  const char* expected, ZeroSigns& zeros) {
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
      if (n == 0) zeros.zero();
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
uint64_t read_time(dom::element v, std::string_view name, ZeroSigns& zeros) {
  constexpr const char* kExpected = "a text of digits or an integer";
  uint64_t n = 0;
  switch (v.type()) {
    case Type::UINT64:
      return uint64_t(v);
    case Type::INT64:
      if (int64_t(v) < 0) fail_value(member(name), v, kExpected);
      if (int64_t(v) == 0) zeros.zero();
      return static_cast<uint64_t>(int64_t(v));
    case Type::STRING: {
      const std::string_view t(v);
      if (t.empty() || t.front() == '-' || !parse_whole(t, n)) {
        fail_value(member(name), v, kExpected);
      }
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

int64_t read_int(dom::element v, std::string_view name, ZeroSigns& zeros) {
  constexpr const char* kExpected = "a text of digits or an integer";
  int64_t n = 0;
  switch (v.type()) {
    case Type::INT64:
      if (int64_t(v) == 0) zeros.zero();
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

// The value member of an AnyValue as read.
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
void read_double(dom::element v, std::string_view name, Value& out, ZeroSigns& zeros) {
  constexpr const char* kExpected = "a number or a text of one";
  out.kind = ValueKind::Double;
  out.number = 0;
  switch (v.type()) {
    case Type::INT64:
      if (int64_t(v) == 0) zeros.zero();
      out.number = double(v);
      return;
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

JsonValue read_nested(dom::element v, ZeroSigns& zeros);

// An element of a list the mapping reads: an object (null is a wrong type too).
void expect_object_element(dom::element v, std::string_view list) {
  if (v.type() != Type::OBJECT) fail_type(element_of(list), v, "an object");
}

// The members of one object that the mapping reads, each at most once (a repeated one is
// refused, as a repeated field of a Jaeger record is).
[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void fail_duplicate(std::string_view key) {
  fail(fmt::format("duplicate field `{}`", key));
}

[[noreturn]] [[gnu::cold]] [[gnu::noinline]] void fail_second_value(std::string_view key) {
  fail(fmt::format("member \"{}\" is a second value member, expected one", key));
}

class SeenMembers {
 public:
  void once(uint32_t bit, std::string_view key) {
    if ((seen_ & bit) != 0) [[unlikely]]
      fail_duplicate(key);
    seen_ |= bit;
  }

 private:
  uint32_t seen_ = 0;
};

// (The parser refuses documents nested deeper than kMaxJsonDepth, which bounds the recursion
// through arrayValue and kvlistValue.)
JsonValue read_array_value(dom::element v, ZeroSigns& zeros) {
  JsonValue::Array elements;
  if (expect(v, Type::OBJECT, member("arrayValue"))) {
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element values) {
      if (key != "values") return;
      seen.once(1, key);
      if (!expect(values, Type::ARRAY, member("values"))) return;
      each_element(values,
                   [&](dom::element element) { elements.push_back(read_nested(element, zeros)); });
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

JsonValue read_kvlist_value(dom::element v, ZeroSigns& zeros) {
  JsonValue::Object members;
  if (expect(v, Type::OBJECT, member("kvlistValue"))) {
    SeenMembers seen_values;
    each_member(v, [&](std::string_view key, dom::element values) {
      if (key != "values") return;
      seen_values.once(1, key);
      if (!expect(values, Type::ARRAY, member("values"))) return;
      each_element(values, [&](dom::element element) {
        if (!expect(element, Type::OBJECT, element_of("values"))) return;
        std::string name;
        bool has_key = false;
        JsonValue value;
        SeenMembers seen;
        each_member(element, [&](std::string_view k, dom::element m) {
          if (k == "key") {
            seen.once(1, k);
            name = std::string(text(m, k));
            has_key = true;
          } else if (k == "value") {
            seen.once(2, k);
            value = read_nested(m, zeros);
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
bool read_any(dom::element v, Value& out, JsonValue& composite, ZeroSigns& zeros) {
  if (!expect(v, Type::OBJECT, member("value"))) return false;
  bool given = false;
  each_member(v, [&](std::string_view key, dom::element value) {
    // (A value member is known by its name's length first; a second one is refused.)
    const auto second = [&] {
      if (given) [[unlikely]]
        fail_second_value(key);
    };
    switch (key.size()) {
      case 8:
        if (key != "intValue") return;
        second();
        out.kind = ValueKind::Int;
        out.integer = read_int(value, key, zeros);
        break;
      case 9:
        if (key != "boolValue") return;
        second();
        out.kind = ValueKind::Bool;
        out.flag = read_bool(value, key);
        break;
      case 10:
        if (key == "bytesValue") {
          second();
          out.kind = ValueKind::Bytes;
          out.text = text(value, key);
        } else if (key == "arrayValue") {
          second();
          out.kind = ValueKind::Composite;
          composite = read_array_value(value, zeros);
        } else {
          return;
        }
        break;
      case 11:
        if (key == "stringValue") {
          second();
          out.kind = ValueKind::String;
          out.text = text(value, key);
        } else if (key == "doubleValue") {
          second();
          read_double(value, key, out, zeros);
        } else if (key == "kvlistValue") {
          second();
          out.kind = ValueKind::Composite;
          composite = read_kvlist_value(value, zeros);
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
JsonValue read_nested(dom::element v, ZeroSigns& zeros) {
  Value value;
  JsonValue composite;
  if (!read_any(v, value, composite, zeros)) return JsonValue();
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

// Runs `f`, numbering a failure's path with member or element number `i`.
template <class F>
void at_index(uint32_t i, F&& f) {
  try {
    f();
  } catch (Failure& failure) {
    failure.path.push_back(i);
    throw;
  }
}

// Whether `v` is the object of "result" or "trace" that makes an OTLP document: one with
// "resourceSpans".
bool wraps_resource_spans(dom::element v) {
  if (v.type() != Type::OBJECT) return false;
  for (const dom::key_value_pair inner : dom::object(v.get_object().value_unsafe())) {
    if (inner.key == "resourceSpans") return true;
  }
  return false;
}

// The reading of one document into the store. A text read again after NegativeZeroMet fills
// the records its first reading wrote (it met the zero before writing any other).
class DocumentReading {
 public:
  DocumentReading(SpanStore& store, Walker& walker, uint64_t source_file, ZeroSigns& zeros)
      : store_(store),
        walker_(walker),
        s_(walker.scratch),
        source_file_(source_file),
        zeros_(zeros),
        written_(walker.written) {}

  // The text read from now on (a document, a line or a piece of one): `again` after the
  // reading of the same text met NegativeZeroMet, which is now read from its widened copy.
  void begin_text(std::string_view text, bool again) {
    zeros_.begin(text, again);
    if (!again) written_.clear();
    reusable_ = written_.size();
    replayed_ = 0;
  }

  // The member that holds the resource spans: "resourceSpans" wherever it stands, else the
  // first "batches" holding an array, or "result" / "trace" holding an object with
  // "resourceSpans"; every other member is unknown. A repeated one is refused.
  void read_root(dom::element root, bool as_line) {
    if (root.type() != Type::OBJECT) fail(not_otlp(as_line));
    std::string_view chosen;
    uint32_t chosen_at = 0;
    uint32_t i = 0;
    for (const dom::key_value_pair m : dom::object(root.get_object().value_unsafe())) {
      if (m.key == "resourceSpans" && chosen != "resourceSpans") {
        chosen = m.key;
        chosen_at = i;
      } else if (chosen.empty() && holds_resource_spans(m.key, m.value)) {
        chosen = m.key;
        chosen_at = i;
      } else if (!chosen.empty() && m.key == chosen) {
        at_index(i, [&] { fail_duplicate(m.key); });
      }
      ++i;
    }
    if (chosen.empty()) fail(not_otlp(as_line));
    i = 0;
    for (const dom::key_value_pair m : dom::object(root.get_object().value_unsafe())) {
      if (i == chosen_at) at_index(i, [&] { read_member(m.key, m.value); });
      ++i;
    }
  }

  static const char* not_otlp(bool as_line) {
    return as_line ? "a line that is not an OTLP document (an object with \"resourceSpans\")"
                   : "not an OTLP document (an object with \"resourceSpans\")";
  }

  // Whether member `key` of the top-level object, with value `v`, holds resource spans
  // (when no "resourceSpans" stands beside it).
  static bool holds_resource_spans(std::string_view key, dom::element v) {
    if (key == "resourceSpans") return true;
    if (key == "batches") return v.type() == Type::ARRAY;
    return (key == "result" || key == "trace") && wraps_resource_spans(v);
  }

  // The member of the top-level object that holds the resource spans.
  void read_member(std::string_view key, dom::element v) {
    if (key == "resourceSpans" || key == "batches") {
      read_resource_spans_list(v, key);
      return;
    }
    SeenMembers seen;
    each_member(v, [&](std::string_view k, dom::element spans) {
      if (k != "resourceSpans") return;
      seen.once(1, k);
      read_resource_spans_list(spans, k);
    });
  }

  // The list of resource spans of member `key` (null: none).
  void read_resource_spans_list(dom::element v, std::string_view key) {
    read_list(v, key, &DocumentReading::read_resource_spans);
  }

 private:
  using ElementReader = void (DocumentReading::*)(dom::element);

  // The objects of a list member (null: none; a null element is refused).
  void read_list(dom::element v, std::string_view name, ElementReader read) {
    if (!expect(v, Type::ARRAY, member(name))) return;
    each_element(v, [&](dom::element element) {
      expect_object_element(element, name);
      (this->*read)(element);
    });
  }

  // Both lists of scope spans are read, "scopeSpans" first.
  void read_resource_spans(dom::element v) {
    s_.resource_records.clear();
    uint32_t resource = 0;
    SeenMembers seen;
    dom::element legacy;
    uint32_t legacy_at = UINT32_MAX;
    uint32_t i = 0;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "resource") {
        seen.once(1, key);
        resource = read_resource(m);
      } else if (key == "scopeSpans") {
        seen.once(2, key);
        read_list(m, key, &DocumentReading::read_scope_spans);
      } else if (key == "instrumentationLibrarySpans") {
        seen.once(4, key);
        legacy = m;
        legacy_at = i;
      }
      ++i;
    });
    if (legacy_at != UINT32_MAX) {
      at_index(legacy_at, [&] {
        read_list(legacy, "instrumentationLibrarySpans", &DocumentReading::read_scope_spans);
      });
    }
    // The resource may come after its spans.
    for (SpanRecord* record : s_.resource_records) record->resource = resource;
  }

  uint32_t read_resource(dom::element v) {
    if (!expect(v, Type::OBJECT, member("resource"))) return 0;
    s_.resource.assign(1, '\0');
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key != "attributes") return;
      seen.once(1, key);
      read_attributes(m, s_.resource, s_.resource_keys);
    });
    return s_.last_resource.number(s_.resource,
                                   [&](std::string_view bytes, std::string_view* kept) {
                                     return store_.resource(bytes, kept);
                                   });
  }

  // "scope" counts over "instrumentationLibrary", which is then an unknown member.
  void read_scope_spans(dom::element v) {
    s_.scope_records.clear();
    uint32_t scope = 0;
    bool scoped = false;
    SeenMembers seen;
    dom::element legacy;
    uint32_t legacy_at = UINT32_MAX;
    uint32_t i = 0;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "scope") {
        seen.once(1, key);
        scope = read_scope(m, key);
        scoped = true;
      } else if (key == "spans") {
        seen.once(2, key);
        read_list(m, key, &DocumentReading::read_span);
      } else if (key == "instrumentationLibrary") {
        seen.once(4, key);
        legacy = m;
        legacy_at = i;
      }
      ++i;
    });
    if (!scoped && legacy_at != UINT32_MAX) {
      at_index(legacy_at, [&] { scope = read_scope(legacy, "instrumentationLibrary"); });
    }
    for (SpanRecord* record : s_.scope_records) record->scope = scope;
  }

  uint32_t read_scope(dom::element v, std::string_view name) {
    if (!expect(v, Type::OBJECT, member(name))) return 0;
    std::string_view scope_name, version;
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "name") {
        seen.once(1, key);
        scope_name = text(m, key);
      } else if (key == "version") {
        seen.once(2, key);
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
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element m) {
      switch (key.size()) {
        case 4:
          if (key == "name") {
            seen.once(1, key);
            name = text(m, key);
          }
          if (key == "kind") {
            seen.once(2, key);
            kind = read_enum(m, key, kSpanKinds, "an integer or a SPAN_KIND_ name", zeros_);
          }
          break;
        case 6:
          if (key == "spanId") {
            seen.once(4, key);
            read_id(m, key, kBase64SpanIdLength, s_.span_id);
          }
          if (key == "status") {
            seen.once(8, key);
            read_status(m, status, status_message);
          }
          if (key == "events") {
            seen.once(16, key);
            read_events(m);
          }
          break;
        case 7:
          if (key == "traceId") {
            seen.once(32, key);
            read_id(m, key, kBase64TraceIdLength, s_.trace_id);
          }
          break;
        case 10:
          if (key == "attributes") {
            seen.once(64, key);
            read_attributes(m, s_.span_attributes, s_.span_keys);
          }
          break;
        case 12:
          if (key == "parentSpanId") {
            seen.once(128, key);
            read_id(m, key, kBase64SpanIdLength, s_.parent_id);
          }
          break;
        case 15:
          if (key == "endTimeUnixNano") {
            seen.once(256, key);
            end_time = read_time(m, key, zeros_);
          }
          break;
        case 17:
          if (key == "startTimeUnixNano") {
            seen.once(512, key);
            start_time = read_time(m, key, zeros_);
          }
          break;
        default:
          break;
      }
    });
    if (s_.trace_id.empty()) fail("a span without \"traceId\"");
    if (s_.span_id.empty()) fail("a span without \"spanId\"");
    if (is_zero_id(s_.parent_id)) s_.parent_id.clear();

    SpanRecord* record = nullptr;
    if (replayed_ < reusable_) {
      // (Written, with this content, by the reading before.)
      record = written_[replayed_++];
    } else {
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
      record = store_.write_span(walker_.arena, {head, s_.span_attributes, s_.events});
      if (walker_.staged != nullptr) {
        walker_.staged->add(s_.trace_id, record);
      } else {
        store_.link_span(s_.trace_id, record, source_file_);
      }
      written_.push_back(record);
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
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "code") {
        seen.once(1, key);
        code = read_enum(m, key, kStatusCodes, "an integer or a STATUS_CODE_ name", zeros_);
      } else if (key == "message") {
        seen.once(2, key);
        message = text(m, key);
      }
    });
  }

  void read_events(dom::element v) {
    size_t count = 0;
    s_.events.assign(1, '\0');  // room for the count
    if (expect(v, Type::ARRAY, member("events"))) {
      each_element(v, [&](dom::element element) {
        expect_object_element(element, "events");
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
    SeenMembers seen;
    each_member(v, [&](std::string_view key, dom::element m) {
      if (key == "timeUnixNano") {
        seen.once(1, key);
        time = read_time(m, key, zeros_);
      } else if (key == "name") {
        seen.once(2, key);
        name = text(m, key);
      } else if (key == "attributes") {
        seen.once(4, key);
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
        expect_object_element(element, "attributes");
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
    SeenMembers seen;
    each_member(v, [&](std::string_view k, dom::element m) {
      if (k == "key") {
        seen.once(1, k);
        if (m.type() != Type::STRING) fail_type(member(k), m, "a text");
        key = std::string_view(m);
        has_key = true;
      } else if (k == "value") {
        seen.once(2, k);
        value.kind = ValueKind::Empty;
        read_any(m, value, composite_, zeros_);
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
  ZeroSigns& zeros_;
  JsonValue composite_;
  // The records of spans written from the text read; a reading of it again fills the first
  // `reusable_` of them, `replayed_` so far.
  std::vector<SpanRecord*>& written_;
  size_t reusable_ = 0;
  size_t replayed_ = 0;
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
  ZeroSigns zeros;
  DocumentReading reading(store_, *walkers_[0], source_file, zeros);
  // The member of the top-level object that holds the resource spans (as read_root chooses
  // it: "resourceSpans" wherever it stands is looked for ahead of any other), and what the
  // member met last is: the chosen one, or one of its kind met again.
  std::string chosen;
  bool inner_seen = false;
  enum class Role { Unknown, Chosen, Repeated } role = Role::Unknown;
  JsonPieceReader::Handlers handlers;
  handlers.choose = [&](const Member& m) {
    role = Role::Unknown;
    if (m.level == 1) {
      if (!chosen.empty()) {
        if (m.key == chosen) role = Role::Repeated;
        return Use::Whole;
      }
      const bool holds = m.key == "resourceSpans" || (m.key == "batches" && m.first == '[') ||
                         ((m.key == "result" || m.key == "trace") &&
                          pieces_->object_has_member(m, "resourceSpans"));
      if (!holds) return Use::Whole;
      if (m.key != "resourceSpans" && pieces_->member_follows(m, "resourceSpans")) {
        return Use::Whole;
      }
      chosen = std::string(m.key);
      role = Role::Chosen;
      return m.key == "result" || m.key == "trace" ? Use::Walk : Use::Batches;
    }
    if (m.level == 2 && m.key == "resourceSpans") {
      role = inner_seen ? Role::Repeated : Role::Chosen;
      inner_seen = true;
      return Use::Batches;
    }
    return Use::Whole;
  };
  handlers.on_text = [&](std::string_view text_read, bool again) {
    reading.begin_text(text_read, again);
  };
  handlers.on_value = [&](const Member& m, dom::element v) {
    if (role == Role::Repeated) fail_duplicate(m.key);
    if (role == Role::Chosen) reading.read_resource_spans_list(v, m.key);
  };
  handlers.on_batch = [&](const Member& m, dom::element batch) {
    if (role == Role::Repeated) fail_duplicate(m.key);
    reading.read_resource_spans_list(batch, m.key);
  };
  JsonPieceFault fault;
  if (pieces_->read(piece, handlers, fault)) {
    if (!chosen.empty()) return true;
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
  Walker& walker = *walkers_[0];
  if (parsed) {
    root = parser_.doc.root();  // parsed when the kind of the text was told
  } else {
    bool widened = false;
    code = parse_json_numbers(parser_, piece, walker.wide, root, false, widened);
  }
  const bool ok =
      read_parsed(walker, parser_, text, piece, as_line, code, root, source_file, error);
  if (ok && parser_.capacity() > kParserKeptBytes) reset_parser(parser_);
  return ok;
}

bool JsonSpanReader::read_parsed(Walker& walker, dom::parser& parser, std::string_view text,
                                 std::string_view piece, bool as_line, error_code code,
                                 dom::element root, uint64_t source_file, std::string& error) {
  std::string message;
  const char* where = piece.data();
  if (code == simdjson::SUCCESS) {
    ZeroSigns zeros;
    DocumentReading reading(store_, walker, source_file, zeros);
    try {
      reading.begin_text(piece, false);
      try {
        reading.read_root(root, as_line);
      } catch (NegativeZeroMet&) {
        // Read again from the copy with widened numbers; the spans written stay.
        bool widened = false;
        code = parse_json_numbers(parser, piece, walker.wide, root, true, widened);
        if (code == simdjson::SUCCESS) {
          reading.begin_text(piece, true);
          reading.read_root(root, as_line);
        }
      }
      if (code == simdjson::SUCCESS) return true;
    } catch (Failure& failure) {
      std::reverse(failure.path.begin(), failure.path.end());
      if (const char* found = locate_json_path(piece, failure.path)) where = found;
      message = std::move(failure.message);
    }
  }
  if (code != simdjson::SUCCESS) {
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
    bool widened = false;
    const error_code code = parse_json_numbers(w.parser, line, w.wide, root, false, widened);
    if (!read_parsed(w, w.parser, text, line, true, code, root, source_file, error)) return false;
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
    if (!read_parsed(*walkers_[0], parser_, text, lead, true, simdjson::SUCCESS, parser_.doc.root(),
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
