#include "raw/json_reader.h"

#include <fmt/format.h>
#include <simdjson.h>

#include <algorithm>
#include <bit>
#include <cstring>
#include <memory>
#include <unordered_map>

#include "raw/json_repair.h"
#include "raw/json_tokens.h"

namespace vandrel {
namespace {

namespace od = simdjson::ondemand;

static_assert(kJsonPadding >= simdjson::SIMDJSON_PADDING);

// One parser for the whole run: its buffers grow to the largest document and stay.
od::parser& shared_parser() {
  static od::parser parser;
  return parser;
}

// The structural index (token offsets) that simdjson's first stage leaves in the parser.
class StructuralIndex : public od::json_iterator {
 public:
  // Runs the first stage over `text`, which is followed by `capacity - size` readable bytes.
  simdjson::error_code build(std::string_view text, size_t capacity) {
    // (The parser allocates on the first non-empty text only.)
    if (text.empty()) return simdjson::EMPTY;
    od::json_iterator it;
    const simdjson::error_code code =
        shared_parser()
            .iterate_raw(simdjson::padded_string_view(text.data(), text.size(), capacity))
            .get(it);
    if (code == simdjson::SUCCESS) static_cast<od::json_iterator&>(*this) = std::move(it);
    return code;
  }
  const uint32_t* first() const { return position(); }
  const uint32_t* last() const { return end_position(); }
};

// ---- Records: keys in declaration order, which keys are required, how each is read.

template <class Fields, class Record>
void read_record(JsonTokens& t, Record& record);

// Lists are collected in scratch records that are kept for the next lists (no zeroing of
// fresh records), then moved into a list of the exact size (no regrowing, no spare capacity).
template <class Record>
struct ScratchList {
  std::vector<Record> records;
  size_t used = 0;
};

template <class Record>
ScratchList<Record>& scratch_list() {
  static ScratchList<Record> scratch;
  return scratch;
}

// Records kept for reuse whatever the lists read so far: a list far longer than this (a huge
// trace) leaves no more than this many behind once a shorter list follows.
constexpr size_t kKeptRecords = 1024;

// Whether reused records are far beyond what the list just read needed.
bool far_beyond(size_t kept, size_t needed) {
  return kept > kKeptRecords && kept / 8 > needed;
}

// Every required field is read again; optional fields are cleared (a moved-from record
// has empty texts and lists).
void reset(JaegerSpan& r) {
  r.flags.reset();
  r.warnings.reset();
}
void reset(JaegerItem& r) {
  r.warnings.reset();
}
template <class Record>
void reset(Record&) {}

// After a failed reading the scratch records may hold a half-read list: they go.
void clear_scratch_lists() {
  scratch_list<JaegerTag>() = {};
  scratch_list<JaegerLog>() = {};
  scratch_list<JaegerReference>() = {};
  scratch_list<JaegerSpan>() = {};
  scratch_list<JaegerItem>() = {};
  scratch_list<JaegerError>() = {};
}

template <class Fields, class Record>
void read_record_list(JsonTokens& t, std::vector<Record>& out) {
  if (t.at_end()) t.fail_eof("EOF while parsing a value");
  if (t.peek() != '[') t.fail_invalid_type("a sequence");
  if (!out.empty()) {
    // A list of a record read before (an item taken one at a time): its records, and the
    // texts and lists inside them, are filled again where they stand.
    size_t n = 0;
    t.read_elements([&] {
      if (n == out.size()) {
        out.emplace_back();
      } else {
        reset(out[n]);
      }
      read_record<Fields>(t, out[n++]);
    });
    out.erase(out.begin() + static_cast<std::ptrdiff_t>(n), out.end());
    if (far_beyond(out.capacity(), n)) out.shrink_to_fit();
    return;
  }
  ScratchList<Record>& scratch = scratch_list<Record>();
  const size_t base = scratch.used;
  t.read_elements([&] {
    if (scratch.used == scratch.records.size()) {
      scratch.records.emplace_back();
    } else {
      reset(scratch.records[scratch.used]);
    }
    // (Records do not nest in records of their own type: the reference stays valid.)
    read_record<Fields>(t, scratch.records[scratch.used++]);
  });
  const size_t count = scratch.used - base;
  out.reserve(count);
  for (size_t i = base; i < scratch.used; ++i) out.push_back(std::move(scratch.records[i]));
  scratch.used = base;
  if (base == 0 && far_beyond(scratch.records.size(), count)) {
    scratch.records.resize(std::max(count, kKeptRecords));
    scratch.records.shrink_to_fit();
  }
}

void read_text_list(JsonTokens& t, std::vector<std::string>& out) {
  if (t.at_end()) t.fail_eof("EOF while parsing a value");
  if (t.peek() != '[') t.fail_invalid_type("a sequence");
  t.read_elements([&] { t.read_text(out.emplace_back()); });
}

void read_optional_text_list(JsonTokens& t, std::optional<std::vector<std::string>>& out) {
  if (!t.take_null()) read_text_list(t, out.emplace());
}

// Process values already read, by their text: traces of a run list the same few processes
// again and again, so most values are found here and neither read nor allocated again.
class ProcessValueCache {
 public:
  std::shared_ptr<const JsonValue> find(std::string_view text) const {
    const auto it = values_.find(text);
    return it == values_.end() ? nullptr : it->second;
  }
  void add(std::string_view text, std::shared_ptr<const JsonValue> value) {
    if (values_.size() >= kMaxValues) values_.clear();  // a run of ever new processes
    values_.emplace(std::string(text), std::move(value));
  }

 private:
  static constexpr size_t kMaxValues = 4096;
  struct Hash {
    using is_transparent = void;
    size_t operator()(std::string_view text) const { return std::hash<std::string_view>()(text); }
  };
  std::unordered_map<std::string, std::shared_ptr<const JsonValue>, Hash, std::equal_to<>> values_;
};

ProcessValueCache& process_value_cache() {
  static ProcessValueCache cache;
  return cache;
}

std::shared_ptr<const JsonValue> read_process_value(JsonTokens& t) {
  const uint32_t* after = nullptr;
  const std::string_view text = t.container_text(after);
  if (!text.empty()) {
    if (auto known = process_value_cache().find(text)) {
      t.skip_read_before(after);
      return known;
    }
  }
  auto value = std::make_shared<JsonValue>();
  t.read_value(*value);
  if (!text.empty()) process_value_cache().add(text, value);
  return value;
}

void read_processes(JsonTokens& t, JaegerProcesses& out) {
  if (t.at_end()) t.fail_eof("EOF while parsing a value");
  if (t.peek() != '{') t.fail_invalid_type("a map");
  out.clear();
  t.read_members([&](std::string_view key) {
    auto& member = out.emplace_back(std::string(key), nullptr);
    t.colon();
    member.second = read_process_value(t);
  });
  JsonTokens::sort_members(out);
}

struct ErrorFields {
  static constexpr const char* kStruct = "struct JaegerError";
  static constexpr const char* kLength = "struct JaegerError with 0 elements";
  static constexpr const char* kNames[] = {""};
  static constexpr int kCount = 0;
  static constexpr uint32_t kRequired = 0;
  static int index(std::string_view) { return -1; }
  static void read(JsonTokens&, JaegerError&, int) {}
};

struct TagFields {
  static constexpr const char* kStruct = "struct JaegerTag";
  static constexpr const char* kLength = "struct JaegerTag with 3 elements";
  static constexpr const char* kNames[] = {"key", "type", "value"};
  static constexpr int kCount = 3;
  static constexpr uint32_t kRequired = 0b111;
  static int index(std::string_view k) {
    if (k == "key") return 0;
    if (k == "type") return 1;
    if (k == "value") return 2;
    return -1;
  }
  static void read(JsonTokens& t, JaegerTag& r, int f) {
    switch (f) {
      case 0:
        t.read_text(r.key);
        break;
      case 1:
        t.read_text(r.type);
        break;
      default:
        t.read_value(r.value);
        break;
    }
  }
};

struct LogFields {
  static constexpr const char* kStruct = "struct JaegerLog";
  static constexpr const char* kLength = "struct JaegerLog with 2 elements";
  static constexpr const char* kNames[] = {"timestamp", "fields"};
  static constexpr int kCount = 2;
  static constexpr uint32_t kRequired = 0b11;
  static int index(std::string_view k) {
    if (k == "timestamp") return 0;
    if (k == "fields") return 1;
    return -1;
  }
  static void read(JsonTokens& t, JaegerLog& r, int f) {
    if (f == 0) {
      r.timestamp = t.read_i64();
    } else {
      read_record_list<TagFields>(t, r.fields);
    }
  }
};

struct ReferenceFields {
  static constexpr const char* kStruct = "struct JaegerReference";
  static constexpr const char* kLength = "struct JaegerReference with 3 elements";
  static constexpr const char* kNames[] = {"refType", "traceID", "spanID"};
  static constexpr int kCount = 3;
  static constexpr uint32_t kRequired = 0b111;
  static int index(std::string_view k) {
    if (k == "refType") return 0;
    if (k == "traceID") return 1;
    if (k == "spanID") return 2;
    return -1;
  }
  static void read(JsonTokens& t, JaegerReference& r, int f) {
    t.read_text(f == 0 ? r.refType : f == 1 ? r.traceID : r.spanID);
  }
};

struct SpanFields {
  static constexpr const char* kStruct = "struct JaegerSpan";
  static constexpr const char* kLength = "struct JaegerSpan with 11 elements";
  static constexpr const char* kNames[] = {"traceID",    "spanID",    "flags",    "operationName",
                                           "references", "startTime", "duration", "tags",
                                           "logs",       "processID", "warnings"};
  static constexpr int kCount = 11;
  static constexpr uint32_t kRequired = 0x7FF & ~((1u << 2) | (1u << 10));
  static int index(std::string_view k) {
    switch (k.size()) {
      case 4:
        if (k == "tags") return 7;
        if (k == "logs") return 8;
        break;
      case 5:
        if (k == "flags") return 2;
        break;
      case 6:
        if (k == "spanID") return 1;
        break;
      case 7:
        if (k == "traceID") return 0;
        break;
      case 8:
        if (k == "duration") return 6;
        if (k == "warnings") return 10;
        break;
      case 9:
        if (k == "startTime") return 5;
        if (k == "processID") return 9;
        break;
      case 10:
        if (k == "references") return 4;
        break;
      case 13:
        if (k == "operationName") return 3;
        break;
      default:
        break;
    }
    return -1;
  }
  static void read(JsonTokens& t, JaegerSpan& r, int f) {
    switch (f) {
      case 0:
        t.read_text(r.traceID);
        break;
      case 1:
        t.read_text(r.spanID);
        break;
      case 2:
        if (!t.take_null()) r.flags = t.read_i32();
        break;
      case 3:
        t.read_text(r.operationName);
        break;
      case 4:
        read_record_list<ReferenceFields>(t, r.references);
        break;
      case 5:
        r.startTime = t.read_i64();
        break;
      case 6:
        r.duration = t.read_i64();
        break;
      case 7:
        read_record_list<TagFields>(t, r.tags);
        break;
      case 8:
        read_record_list<LogFields>(t, r.logs);
        break;
      case 9:
        t.read_text(r.processID);
        break;
      default:
        read_optional_text_list(t, r.warnings);
        break;
    }
  }
};

struct ItemFields {
  static constexpr const char* kStruct = "struct JaegerItem";
  static constexpr const char* kLength = "struct JaegerItem with 4 elements";
  static constexpr const char* kNames[] = {"traceID", "spans", "processes", "warnings"};
  static constexpr int kCount = 4;
  static constexpr uint32_t kRequired = 0b0111;
  static int index(std::string_view k) {
    if (k == "spans") return 1;
    if (k == "traceID") return 0;
    if (k == "processes") return 2;
    if (k == "warnings") return 3;
    return -1;
  }
  static void read(JsonTokens& t, JaegerItem& r, int f) {
    switch (f) {
      case 0:
        t.read_text(r.traceID);
        break;
      case 1:
        read_record_list<SpanFields>(t, r.spans);
        break;
      case 2:
        read_processes(t, r.processes);
        break;
      default:
        read_optional_text_list(t, r.warnings);
        break;
    }
  }
};

// Set while a document is read for a caller that takes its items one at a time.
const JaegerItemHandler* g_item_handler = nullptr;

void read_items(JsonTokens& t, std::vector<JaegerItem>& out) {
  if (g_item_handler == nullptr) {
    read_record_list<ItemFields>(t, out);
    return;
  }
  if (t.at_end()) t.fail_eof("EOF while parsing a value");
  if (t.peek() != '[') t.fail_invalid_type("a sequence");
  // One item, filled again for each element: its lists and texts keep their memory.
  static JaegerItem item;
  t.read_elements([&] {
    reset(item);
    read_record<ItemFields>(t, item);
    (*g_item_handler)(item);
  });
}

struct TraceFields {
  static constexpr const char* kStruct = "struct JaegerTrace";
  static constexpr const char* kLength = "struct JaegerTrace with 5 elements";
  static constexpr const char* kNames[] = {"data", "total", "limit", "offset", "errors"};
  static constexpr int kCount = 5;
  static constexpr uint32_t kRequired = 0b01111;
  static int index(std::string_view k) {
    if (k == "data") return 0;
    if (k == "total") return 1;
    if (k == "limit") return 2;
    if (k == "offset") return 3;
    if (k == "errors") return 4;
    return -1;
  }
  static void read(JsonTokens& t, JaegerTrace& r, int f) {
    switch (f) {
      case 0:
        read_items(t, r.data);
        break;
      case 1:
        r.total = t.read_i32();
        break;
      case 2:
        r.limit = t.read_i32();
        break;
      case 3:
        r.offset = t.read_i32();
        break;
      default:
        if (!t.take_null()) read_record_list<ErrorFields>(t, r.errors.emplace());
        break;
    }
  }
};

// A record as an object (members in any order, unknown ones checked and skipped) or as an
// array of its field values in declaration order.
template <class Fields, class Record>
void read_record(JsonTokens& t, Record& record) {
  if (t.at_end()) t.fail_eof("EOF while parsing a value");
  const char c = t.peek();
  if (c == '{') {
    uint32_t seen = 0;
    const size_t close = t.read_members([&](std::string_view key) {
      const int f = Fields::index(key);
      if (f < 0) {
        t.colon();
        t.skip_value();
        return;
      }
      const uint32_t bit = 1u << f;
      if ((seen & bit) != 0) t.fail_duplicate(Fields::kNames[f]);
      seen |= bit;
      t.colon();
      Fields::read(t, record, f);
    });
    const uint32_t missing = Fields::kRequired & ~seen;
    if (missing != 0) {
      t.fail_at_char(close,
                     fmt::format("missing field `{}`", Fields::kNames[std::countr_zero(missing)]));
    }
  } else if (c == '[') {
    t.enter(t.offset());
    t.advance();
    for (int f = 0; f < Fields::kCount; ++f) {
      if (f == 0) {
        t.first_record_element(Fields::kLength);
      } else {
        t.next_record_element(f, Fields::kLength);
      }
      Fields::read(t, record, f);
    }
    t.end_record_elements();
    t.leave();
  } else {
    t.fail_invalid_type(Fields::kStruct);
  }
}

// ---- Document entry.

std::string describe(const JsonFailure& failure, std::string_view text) {
  const size_t index = std::min(failure.index, text.size());
  size_t line = 1;
  size_t line_start = 0;
  const char* p = text.data();
  const char* end = text.data() + index;
  while (p < end) {
    const void* nl = std::memchr(p, '\n', static_cast<size_t>(end - p));
    if (nl == nullptr) break;
    ++line;
    p = static_cast<const char*>(nl) + 1;
    line_start = static_cast<size_t>(p - text.data());
  }
  return fmt::format("{} at line {} column {}", failure.message, line, index - line_start);
}

// Reads the document over the structural index of `text`; false with `failure` set on error.
bool read_document(JsonTokens& tokens, JaegerTrace& out, JsonFailure& failure) {
  try {
    read_record<TraceFields>(tokens, out);
    tokens.expect_document_end();
    return true;
  } catch (JsonFailure& f) {
    clear_scratch_lists();
    failure = std::move(f);
    return false;
  }
}

// The first stage refused the text as a whole: read a repaired copy so that the first fault
// on the way through the document is the one reported.
JsonFailure read_repaired(std::string_view text) {
  static std::string repaired;
  const RepairedText r = repair_for_first_stage(text, repaired, kJsonPadding);
  StructuralIndex index;
  if (index.build(std::string_view(repaired.data(), r.size), repaired.size()) !=
      simdjson::SUCCESS) {
    return r.first_fault;
  }
  JsonTokens tokens(repaired.data(), r.size, index.first(), index.last());
  if (r.poison_offset != JsonTokens::kNoOffset) {
    tokens.set_poison(r.poison_offset, r.poison_index, r.poison_message);
  }
  JaegerTrace scratch;
  JsonFailure failure;
  if (read_document(tokens, scratch, failure)) return r.first_fault;
  return failure;
}

}  // namespace

bool parse_jaeger_trace_padded(std::string_view json, JaegerTrace& out, JsonReadError& error,
                               const JaegerItemHandler* on_item) {
  out = JaegerTrace{};
  JsonFailure failure;
  StructuralIndex index;
  const simdjson::error_code code = index.build(json, json.size() + kJsonPadding);
  if (code == simdjson::SUCCESS) {
    JsonTokens tokens(json.data(), json.size(), index.first(), index.last());
    struct HandlerScope {
      explicit HandlerScope(const JaegerItemHandler* handler) { g_item_handler = handler; }
      ~HandlerScope() { g_item_handler = nullptr; }
    } scope(on_item);
    if (read_document(tokens, out, failure)) return true;
  } else if (code == simdjson::EMPTY) {
    failure = JsonFailure{"EOF while parsing a value", json.size()};
  } else if (code == simdjson::UTF8_ERROR || code == simdjson::UNESCAPED_CHARS ||
             code == simdjson::UNCLOSED_STRING) {
    failure = read_repaired(json);
  } else {
    failure = JsonFailure{simdjson::error_message(code), 0};
  }
  out = JaegerTrace{};
  error.description = describe(failure, json);
  return false;
}

bool parse_jaeger_trace(std::string_view json, JaegerTrace& out, JsonReadError& error) {
  static PaddedBuffer buffer;
  char* data = buffer.reserve(json.size());
  if (!json.empty()) std::memcpy(data, json.data(), json.size());
  buffer.set_size(json.size());
  return parse_jaeger_trace_padded(buffer.view(), out, error);
}

char* PaddedBuffer::reserve(size_t size, size_t keep) {
  if (size + kJsonPadding > capacity_) {
    const size_t capacity = std::max(size + kJsonPadding, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    if (keep > 0) std::memcpy(grown.get(), data_.get(), std::min(keep, capacity_));
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get();
}

void PaddedBuffer::set_size(size_t size) {
  reserve(size, size);
  size_ = size;
  std::memset(data_.get() + size, 0, kJsonPadding);
}

}  // namespace vandrel
