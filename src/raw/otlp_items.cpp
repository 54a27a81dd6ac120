/*
 * Turns the compact bytes of a stored OTLP trace into Jaeger spans, logs and processes. Building a
 * trace first drops the spans that repeat an earlier one, then decodes each remaining record into
 * a span slot of the item and links it to a numbered process. Decoding is strictly sequential:
 * fields, attributes and events must be read in the order the record was written, even those that
 * end up in no tag. Spans, tags and logs are recycled through spare lists shared by the whole
 * builder, so each fill has to overwrite or reset what an earlier trace left behind.
 */
#include "raw/otlp_items.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <optional>
#include <string_view>

#include "raw/otlp_record.h"
#include "utils/float_digits.h"

namespace vandrel::otlp {
namespace {

// One attribute as the record holds it.
struct Attribute {
  std::string_view key;
  ValueKind kind = ValueKind::Empty;
  // Set for the kinds outside Bool, Int, Double and Empty. Like the key, it is a view and not a
  // copy, so it must not outlive the bytes it was read from.
  std::string_view text;
  bool flag = false;
  int64_t integer = 0;
  double number = 0;
};

// Reads one attribute and leaves the reader at the next. A key reference of 0 means the key stands
// in the record itself, right after the reference; any other number is looked up in the store.
// What follows the kind byte depends on the kind, so a kind decoded wrongly would shift everything
// read after it.
Attribute read_attribute(RecordReader& r, const SpanStore& store) {
  Attribute a;
  const uint64_t ref = r.varint();
  a.key = ref != 0 ? store.key(ref) : r.text();
  a.kind = static_cast<ValueKind>(r.byte());
  switch (a.kind) {
    case ValueKind::Bool:
      a.flag = r.byte() != 0;
      break;
    case ValueKind::Int:
      a.integer = r.int_value();
      break;
    case ValueKind::Double:
      a.number = r.double_value();
      break;
    case ValueKind::Empty:
      break;
    default:
      a.text = r.text();
      break;
  }
  return a;
}

// Jaeger's type label. A double that was given as text (NaN, Infinity) is still float64, while
// lists, key/value lists and empty values fall under string.
const char* type_name(ValueKind kind) {
  switch (kind) {
    case ValueKind::Bool:
      return "bool";
    case ValueKind::Int:
      return "int64";
    case ValueKind::Double:
    case ValueKind::DoubleText:
      return "float64";
    case ValueKind::Bytes:
      return "binary";
    default:
      return "string";
  }
}

// The value as text: booleans as true / false, numbers in decimal or as compact doubles.
std::string text_of(const Attribute& a) {
  switch (a.kind) {
    case ValueKind::Bool:
      return a.flag ? "true" : "false";
    case ValueKind::Int:
      return std::to_string(a.integer);
    case ValueKind::Double:
      return float_text(a.number, kJsonFloat);
    default:
      return std::string(a.text);
  }
}

// Assigning into a string that is already there keeps its memory; a value of another kind left by
// an earlier use is replaced.
void set_text(JsonValue& value, std::string_view text) {
  if (auto* s = std::get_if<std::string>(&value.value)) {
    s->assign(text);
  } else {
    value.value = std::string(text);
  }
}

// The tag value with the JSON kind of a Jaeger export: integers, booleans and doubles as
// such, everything else as a text.
void set_value(JsonValue& value, const Attribute& a) {
  switch (a.kind) {
    case ValueKind::Bool:
      value.value = a.flag;
      break;
    case ValueKind::Int:
      // Non-negative integers are held unsigned and negative ones signed, as the JSON reader does
      // for nested values: 404 becomes uint64_t 404, -1 stays int64_t -1.
      if (a.integer >= 0) {
        value.value = static_cast<uint64_t>(a.integer);
      } else {
        value.value = a.integer;
      }
      break;
    case ValueKind::Double:
      value.value = a.number;
      break;
    default:
      set_text(value, a.text);
      break;
  }
}

// Tags or fields written one after the other into a list whose records are reused; with
// `kept` (a span's tags), only those whose key it keeps.
class TagWriter {
 public:
  TagWriter(std::vector<JaegerTag>& tags, SpareRecords<JaegerTag>& spare,
            const SpanTagKeys* kept = nullptr)
      : tags_(tags), spare_(spare), kept_(kept) {}
  // Records past the last one written are leftovers of the list's earlier use. They move to the
  // spare list here, so the list has its right length only once the writer is destroyed.
  ~TagWriter() { spare_.take_tail(tags_, n_); }

  bool keeps(std::string_view key) const { return kept_ == nullptr || kept_->keeps(key); }
  // Call only for a key that the list keeps.
  JaegerTag& next(std::string_view key, std::string_view type) {
    if (n_ == tags_.size()) spare_.append_to(tags_);
    JaegerTag& tag = tags_[n_++];
    tag.key.assign(key);
    tag.type.assign(type);
    return tag;
  }
  void add(const Attribute& a) {
    if (keeps(a.key)) set_value(next(a.key, type_name(a.kind)).value, a);
  }
  void add_text(std::string_view key, std::string_view text) {
    if (keeps(key)) set_text(next(key, "string").value, text);
  }

 private:
  std::vector<JaegerTag>& tags_;
  SpareRecords<JaegerTag>& spare_;
  const SpanTagKeys* kept_;
  size_t n_ = 0;
};

constexpr std::string_view kKindNames[] = {"",       "internal", "server",
                                           "client", "producer", "consumer"};
constexpr uint8_t kStatusOk = 1;
constexpr uint8_t kStatusError = 2;

// Rounds down: 1999 ns gives 1. The largest uint64_t divided by 1000 fits easily in int64_t, so
// the cast cannot turn negative.
int64_t micros(uint64_t nanos) {
  return static_cast<int64_t>(nanos / 1000);
}

JaegerLog& next_log(std::vector<JaegerLog>& logs, size_t& n, SpareRecords<JaegerLog>& spare) {
  if (n == logs.size()) spare.append_to(logs);
  return logs[n++];
}

}  // namespace

ItemBuilder::ItemBuilder(const SpanStore& store, const SpanTagKeys& span_tags)
    : store_(store), span_tags_(span_tags) {}

// Built once for each resource and then shared by every trace that uses it. The returned reference
// points into processes_, which a later call may resize, so copy the pointer rather than keep the
// reference.
const std::shared_ptr<const JsonValue>& ItemBuilder::process(uint32_t resource) {
  if (processes_.size() < store_.num_resources()) processes_.resize(store_.num_resources());
  std::shared_ptr<const JsonValue>& slot = processes_[resource];
  if (slot) return slot;
  std::string service = "unknown_service";
  bool named = false;
  JsonValue::Array tags;
  RecordReader r(store_.resource_bytes(resource));
  for (uint64_t n = r.varint(); n > 0; --n) {
    const Attribute a = read_attribute(r, store_);
    // (The first "service.name" names the service; a later one is a tag as any other.)
    if (!named && a.key == "service.name") {
      named = true;
      // A "service.name" of another kind leaves the service as "unknown_service" and is still not
      // listed as a tag.
      if (a.kind == ValueKind::String) service = std::string(a.text);
      continue;
    }
    // Process tags hold their value as text whatever the type label says, unlike span tags. The
    // members are listed in key order because JsonValue objects must be sorted.
    tags.emplace_back(JsonValue::Object{{"key", JsonValue(std::string(a.key))},
                                        {"type", JsonValue(std::string(type_name(a.kind)))},
                                        {"value", JsonValue(text_of(a))}});
  }
  slot = std::make_shared<const JsonValue>(JsonValue::Object{
      {"serviceName", JsonValue(std::move(service))}, {"tags", JsonValue(std::move(tags))}});
  return slot;
}

// Fills kept_ with the first of each group of equal spans, in chain order, and returns how many
// were left out. It uses an open-addressing table of record pointers.
size_t ItemBuilder::keep_distinct_spans(const StoredTrace& trace) {
  kept_.clear();
  kept_.reserve(trace.num_spans);
  if (trace.num_spans < 2) {
    if (trace.first != nullptr) kept_.push_back(trace.first);
    return 0;
  }
  // A power of two at least twice the span count: 5 spans need 10, so 16 slots. The mask below
  // relies on the power of two, and the free slots guarantee that probing ends.
  size_t capacity = 8;
  while (capacity < 2 * trace.num_spans) capacity *= 2;
  slots_.assign(capacity, nullptr);
  size_t dropped = 0;
  for (const SpanRecord* record = trace.first; record != nullptr; record = record->next) {
    const std::string_view body = record->body();
    // The span id (the body's first text) nearly tells spans apart; equal bodies have it.
    RecordReader head(body);
    size_t slot = (std::hash<std::string_view>()(head.text()) ^
                   (uint64_t{record->resource} * 0x9E3779B97F4A7C15ull + record->scope)) &
                  (capacity - 1);
    for (;; slot = (slot + 1) & (capacity - 1)) {
      const SpanRecord* seen = slots_[slot];
      if (seen == nullptr) {
        slots_[slot] = record;
        kept_.push_back(record);
        break;
      }
      // The hash only picks where to start, so resource, scope and the whole body are compared.
      // Spans that share an id but differ anywhere are both kept.
      if (seen->resource == record->resource && seen->scope == record->scope &&
          seen->body() == body) {
        ++dropped;
        break;
      }
    }
  }
  return dropped;
}

// Decodes one record into a reused span; the process id is left for build to set. The reads follow
// the order of writing: ids, name, times, kind, status, message, attributes, events.
void ItemBuilder::fill_span(const SpanRecord& record, const std::string& trace_id,
                            JaegerSpan& span) {
  RecordReader r(record.body());
  span.traceID = trace_id;
  span.spanID.assign(r.text());
  const std::string_view parent = r.text();
  span.operationName.assign(r.text());
  const uint64_t start = r.varint();
  const uint64_t end = r.varint();
  const uint8_t kind = r.byte();
  const uint8_t status = r.byte();
  const std::string_view status_message = r.text();
  span.flags.reset();
  span.warnings.reset();
  if (parent.empty()) {
    span.references.clear();
  } else {
    span.references.resize(1);
    JaegerReference& ref = span.references[0];
    ref.refType = "CHILD_OF";
    ref.traceID = trace_id;
    ref.spanID.assign(parent);
  }
  span.startTime = micros(start);
  // An end before the start gives 0 instead of a wrapped unsigned difference. The difference is
  // taken in nanoseconds before rounding: 1999 to 3000 gives 1, not 2.
  span.duration = end >= start ? micros(end - start) : 0;

  const bool has_kind = kind >= 1 && kind <= 5;
  {
    // The block ends the writer before the logs are filled, so tags left over here are already
    // spare when the log fields need some.
    TagWriter tags(span.tags, spare_tags_, &span_tags_);
    bool has_http_status = false;
    std::optional<int64_t> response_status;
    bool response_seen = false;  // (the first one counts)
    // The keys are examined before the filter applies, so a status code is noticed even when its
    // own tag is not kept.
    for (uint64_t n = r.varint(); n > 0; --n) {
      const Attribute a = read_attribute(r, store_);
      if (a.key == "http.status_code") has_http_status = true;
      if (!response_seen && a.key == "http.response.status_code") {
        response_seen = true;
        if (a.kind == ValueKind::Int) response_status = a.integer;
      }
      // The span's kind field wins over an attribute of the same name, which would otherwise give
      // two tags.
      if (has_kind && a.key == "span.kind") continue;
      tags.add(a);
    }
    if (has_kind) tags.add_text("span.kind", kKindNames[kind]);
    RecordReader scope(store_.scope_bytes(record.scope));
    const std::string_view scope_name = scope.text();
    const std::string_view scope_version = scope.text();
    if (!scope_name.empty()) tags.add_text("otel.scope.name", scope_name);
    if (!scope_version.empty()) tags.add_text("otel.scope.version", scope_version);
    if (status == kStatusOk) tags.add_text("otel.status_code", "OK");
    if (status == kStatusError) tags.add_text("otel.status_code", "ERROR");
    if (!status_message.empty()) tags.add_text("otel.status_description", status_message);
    if (status == kStatusError && tags.keeps("error"))
      tags.next("error", "bool").value.value = true;
    if (!has_http_status && response_status && tags.keeps("http.status_code")) {
      Attribute code;
      code.kind = ValueKind::Int;
      code.integer = *response_status;
      set_value(tags.next("http.status_code", "int64").value, code);
    }
  }

  size_t num_logs = 0;
  bool has_exception = false;
  for (uint64_t n = r.varint(); n > 0; --n) {
    JaegerLog& log = next_log(span.logs, num_logs, spare_logs_);
    log.timestamp = micros(r.varint());
    const std::string_view name = r.text();
    const bool exception = name == "exception";
    has_exception = has_exception || exception;
    std::optional<std::string> message, type;
    // Without a key filter: the kept keys apply to span tags only.
    TagWriter fields(log.fields, spare_tags_);
    fields.add_text("event", name);
    for (uint64_t k = r.varint(); k > 0; --k) {
      const Attribute a = read_attribute(r, store_);
      fields.add(a);
      if (exception && a.key == "exception.message") message = text_of(a);
      if (exception && a.key == "exception.type") type = text_of(a);
    }
    if (exception) {
      fields.add_text("level", "ERROR");
      // The message falls back to the exception type, then to the plain word "exception".
      fields.add_text("message", message ? *message : type ? *type : "exception");
    }
  }
  // An ERROR status without an exception event still gets one error log, placed at the span's end.
  if (status == kStatusError && !has_exception) {
    JaegerLog& log = next_log(span.logs, num_logs, spare_logs_);
    log.timestamp = micros(end);
    TagWriter fields(log.fields, spare_tags_);
    fields.add_text("event", "error");
    fields.add_text("level", "ERROR");
    fields.add_text("message", status_message.empty() ? "error" : status_message);
  }
  spare_logs_.take_tail(span.logs, num_logs);
}

size_t ItemBuilder::build(size_t index, JaegerItem& item) {
  const StoredTrace& trace = store_.trace(index);
  const size_t dropped = keep_distinct_spans(trace);
  item.traceID = trace.id;
  item.warnings.reset();
  item.processes.clear();
  spare_spans_.take_tail(item.spans, kept_.size());
  while (item.spans.size() < kept_.size()) spare_spans_.append_to(item.spans);
  if (resource_keys_.size() < store_.num_resources()) {
    resource_keys_.resize(store_.num_resources(), {0, 0});
  }
  // Counting starts at 1, so the initial 0 in resource_keys_ never matches. A new stamp makes all
  // keys of earlier traces stale without clearing the table.
  const size_t stamp = ++builds_;
  size_t num_processes = 0;
  for (size_t i = 0; i < kept_.size(); ++i) {
    const SpanRecord& record = *kept_[i];
    JaegerSpan& span = item.spans[i];
    fill_span(record, item.traceID, span);
    auto& [built, key] = resource_keys_[record.resource];
    const bool built_now = built != stamp;
    if (built_now) {
      built = stamp;
      key = ++num_processes;
    }
    // Holds 'p' and up to 20 digits, the most a 64-bit number needs.
    char name[24] = {'p'};
    const std::string_view process_id(name, std::to_chars(name + 1, name + sizeof name, key).ptr);
    // Added in order of first use; the sort below then puts p10 before p2.
    if (built_now) item.processes.emplace_back(std::string(process_id), process(record.resource));
    span.processID.assign(process_id);
  }
  // Keys in byte-wise order, as the Jaeger reader keeps them.
  std::sort(item.processes.begin(), item.processes.end(),
            [](const auto& a, const auto& b) { return a.first < b.first; });
  return dropped;
}

}  // namespace vandrel::otlp
