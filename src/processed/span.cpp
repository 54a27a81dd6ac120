// Making processed spans from Jaeger spans and linking the spans of one trace: parents,
// roots, leaves and the spans that reach the trace's root.
#include <cstdint>
#include <optional>
#include <string_view>
#include <unordered_map>

#include <fmt/format.h>

#include "processed/lenient_tags.h"
#include "processed/span.h"
#include "utils/fatal.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

constexpr size_t kMaxMessageBytes = 100;
constexpr size_t kMaxMessageChars = 100;

// Collects attributes with unique keys, a repeated key replacing the earlier value. Few tags
// are scanned; many get a hash index so that a span with thousands of tags stays linear.
class AttributeSetter {
 public:
  AttributeSetter(Attributes& attributes, size_t max_entries) : attributes_(attributes) {
    // No reallocation later: the index keeps views of the stored keys.
    attributes_.reserve(max_entries);
  }

  void set(std::string&& key, std::string&& value) {
    if (attributes_.size() < kScanLimit) {
      for (auto& [k, v] : attributes_) {
        if (k == key) {
          v = std::move(value);
          return;
        }
      }
    } else {
      if (index_.empty()) {  // first time past the scan limit
        index_.reserve(attributes_.capacity());
        for (size_t i = 0; i < attributes_.size(); ++i) index_.emplace(attributes_[i].first, i);
      }
      if (auto it = index_.find(key); it != index_.end()) {
        attributes_[it->second].second = std::move(value);
        return;
      }
    }
    attributes_.emplace_back(std::move(key), std::move(value));
    if (!index_.empty()) index_.emplace(attributes_.back().first, attributes_.size() - 1);
  }

 private:
  static constexpr size_t kScanLimit = 16;
  Attributes& attributes_;
  std::unordered_map<std::string_view, size_t> index_;
};

// The value of a text-typed log field (leniently, any value as its compact JSON).
std::string& log_text(JaegerTag& field, Leniency* leniency) {
  text_or_compact_json(field.value, leniency);
  if (!field.value.is_string()) {
    fatal(fmt::format("Invalid type of string-field {}", to_diagnostic(field.value)));
  }
  return std::get<std::string>(field.value.value);
}

// Long messages keep their first characters (Unicode scalar values) and get a marker.
void shorten_message(std::string& msg) {
  if (msg.size() <= kMaxMessageBytes) return;
  msg.resize(utf8_bytes_of_first_chars(msg, kMaxMessageChars));
  msg += "...TRUNCATED";
}

// Whether a log is an error log (its last level field says "ERROR"), with the checks and
// lenient readings of its message and level fields that making it does.
bool is_error_log(JaegerLog& jlog, Leniency* leniency) {
  const std::string* level = nullptr;
  for (JaegerTag& field : jlog.fields) {
    if (field.key == "message") {
      log_text(field, leniency);
    } else if (field.key == "level") {
      level = &log_text(field, leniency);
    }
  }
  return level != nullptr && *level == "ERROR";
}

Log make_log(JaegerLog& jlog, Leniency* leniency) {
  Log log;
  log.timestamp = jlog.timestamp;
  for (JaegerTag& field : jlog.fields) {
    if (field.key == "message") {
      log.msg = std::move(log_text(field, leniency));
      shorten_message(log.msg);
    } else if (field.key == "level") {
      log.level = std::move(log_text(field, leniency));
    }
  }
  return log;
}

// spanID -> lowest index of a span carrying it: one open-addressing table of indices
// (linear probing), so a trace costs one allocation instead of one per span. Over the ids of
// the item's spans: they stay with the reader, which reads the next ids into the same memory
// (a span takes a copy only when text files are written).
class SpanIdIndex {
 public:
  SpanIdIndex(const std::vector<JaegerSpan>& items, std::vector<uint32_t>& slots)
      : items_(items), slots_(slots) {
    size_t capacity = 8;
    while (capacity < 2 * items.size()) capacity *= 2;
    slots_.assign(capacity, kEmpty);
    mask_ = capacity - 1;
    for (uint32_t i = 0; i < items.size(); ++i) {
      size_t slot = hash(items[i].spanID);
      for (;; slot = (slot + 1) & mask_) {
        if (slots_[slot] == kEmpty) {
          slots_[slot] = i;
          break;
        }
        if (items[slots_[slot]].spanID == items[i].spanID) break;  // keep the lower index
      }
    }
  }

  std::optional<uint32_t> find(std::string_view id) const {
    for (size_t slot = hash(id);; slot = (slot + 1) & mask_) {
      const uint32_t idx = slots_[slot];
      if (idx == kEmpty) return std::nullopt;
      if (items_[idx].spanID == id) return idx;
    }
  }

 private:
  static constexpr uint32_t kEmpty = UINT32_MAX;
  size_t hash(std::string_view id) const { return std::hash<std::string_view>{}(id)&mask_; }

  const std::vector<JaegerSpan>& items_;
  std::vector<uint32_t>& slots_;
  size_t mask_ = 0;
};

using WalkEnd = SpanLinking::WalkEnd;

// Follows every span up its parents, iteratively and once per span overall, recording where
// each walk ends. Returns whether some walk runs into a parent-reference loop.
bool find_walk_ends(const std::vector<Span>& items, std::vector<WalkEnd>& ends,
                    std::vector<uint32_t>& walk) {
  ends.assign(items.size(), WalkEnd::Unknown);
  bool has_loop = false;
  for (uint32_t i = 0; i < items.size(); ++i) {
    if (ends[i] != WalkEnd::Unknown) continue;
    walk.clear();
    uint32_t current = i;
    WalkEnd end = WalkEnd::Unknown;
    for (;;) {
      const WalkEnd known = ends[current];
      if (known == WalkEnd::OnWalk) {
        end = WalkEnd::Loop;
        has_loop = true;
        break;
      }
      if (known != WalkEnd::Unknown) {
        end = known;
        break;
      }
      ends[current] = WalkEnd::OnWalk;
      walk.push_back(current);
      const Position& pos = items[current].position;
      if (pos.kind == Position::Kind::Root) {
        end = WalkEnd::Root;
        break;
      }
      if (pos.kind == Position::Kind::MissingParent) {
        end = WalkEnd::MissingParent;
        break;
      }
      current = pos.index;
    }
    for (uint32_t w : walk) ends[w] = end;
  }
  return has_loop;
}

// The tags a span is built from besides its attributes.
constexpr std::string_view kHttpStatusKey = "http.status_code";
constexpr std::string_view kSpanKindKey = "span.kind";
}  // namespace

SpanTagKeys SpanOptions::tags_read() const {
  if (keep_text_details) return SpanTagKeys();
  return SpanTagKeys({std::string(kHttpStatusKey), std::string(kSpanKindKey)});
}

Span from_jaeger(JaegerSpan& jspan, SpanContext& context) {
  const bool keep_details = context.options.keep_text_details;
  Span span;
  span.operation_name = std::move(jspan.operationName);  // unified by OperationNaming
  // (The parents are linked over jspan's ids.)
  SpanDetails* details = keep_details ? &span.details.made() : nullptr;
  if (details) details->span_id = jspan.spanID;
  span.start_dt = micros_to_datetime(jspan.startTime);
  span.duration_micros = jspan.duration;
  span.process = context.processes.find(jspan.processID);
  span.position = Position::missing_parent();

  if (!jspan.tags.empty()) {
    Attributes unkept;  // (stays empty: no attribute is set without the details)
    AttributeSetter attributes(details ? details->attributes : unkept,
                               details ? jspan.tags.size() : 0);
    for (JaegerTag& tag : jspan.tags) {
      // (Compared as views: the lengths first, so most keys are passed over at once.)
      const std::string_view key = tag.key;
      if (key == kHttpStatusKey) {
        // (An ignored tag leaves an earlier status as it is.)
        read_http_status(tag, context.leniency, span.http_status_code);
      } else if (key == kSpanKindKey) {
        text_or_compact_json(tag.value, context.leniency);
        tag.get_as_str();  // checks that the value is a text
        span.span_kind = std::move(std::get<std::string>(tag.value.value));
      } else if (!keep_details) {
        continue;
      } else if (tag.value.is_string()) {
        attributes.set(std::move(tag.key), std::move(std::get<std::string>(tag.value.value)));
      } else {
        attributes.set(std::move(tag.key), to_compact_json(tag.value));
      }
    }
  }

  if (keep_details) {
    span.logs.reserve(jspan.logs.size());
    for (JaegerLog& jlog : jspan.logs) span.logs.push_back(make_log(jlog, context.leniency));
  } else {
    // Only error logs stay: the others are checked but not made.
    for (JaegerLog& jlog : jspan.logs) {
      if (is_error_log(jlog, context.leniency)) {
        span.logs.push_back(make_log(jlog, context.leniency));
      }
    }
  }
  return span;
}

std::pair<Spans, std::vector<std::string>> Spans::build_spans(JaegerItem& item,
                                                              SpanContext& context,
                                                              SpanLinking* linking) {
  SpanLinking own_linking;
  SpanLinking& buffers = linking != nullptr ? *linking : own_linking;
  Spans spans;
  std::vector<std::string> missing_span_ids;
  const size_t n = item.spans.size();
  spans.items.reserve(n);
  for (JaegerSpan& jspan : item.spans) spans.items.push_back(from_jaeger(jspan, context));

  const SpanIdIndex index_of(item.spans, buffers.id_slots);

  std::vector<uint32_t>& roots = buffers.roots;
  roots.clear();
  for (uint32_t i = 0; i < n; ++i) {
    Span& span = spans.items[i];
    std::vector<JaegerReference>& refs = item.spans[i].references;
    const std::string& span_id = item.spans[i].spanID;
    JaegerReference* ref = parent_reference(refs, span_id, context.leniency);
    if (ref == nullptr || ref->spanID == span_id) {
      span.position = Position::root();
      roots.push_back(i);
    } else if (const std::optional<uint32_t> parent = index_of.find(ref->spanID)) {
      span.position = Position::parent(*parent);
    } else {
      missing_span_ids.push_back(std::move(ref->spanID));
    }
  }

  if (roots.size() == 1) {
    spans.root_idx = roots[0];
  } else {
    context.sink.report(ReportSection::Issues,
                        fmt::format("Found a trace '{}'with {} roots (expected exactly 1 root)\n"
                                    "\tfull trace has {} spans.",
                                    item.traceID, roots.size(), n));
  }

  for (Span& span : spans.items) span.is_leaf = true;
  for (const Span& span : spans.items) {
    if (span.position.is_parent()) spans.items[span.position.index].is_leaf = false;
  }

  std::vector<WalkEnd>& ends = buffers.walk_ends;
  if (find_walk_ends(spans.items, ends, buffers.walk)) {
    context.sink.report(
        ReportSection::Issues,
        fmt::format("Found a trace '{}' with a parent-reference loop", item.traceID));
  }
  // With exactly one root, the spans whose walk ends at a Root end at that root.
  if (spans.root_idx) {
    for (uint32_t i = 0; i < n; ++i) spans.items[i].rooted = ends[i] == WalkEnd::Root;
  }
  return {std::move(spans), std::move(missing_span_ids)};
}

}  // namespace vandrel
