// Processed spans: a span's process, place in the call tree, unified operation name, times,
// HTTP status, span kind, other tags and logs; building the spans of one trace and the
// ancestor walk on which call chains are built.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "processed/process_map.h"
#include "raw/jaeger.h"
#include "utils/copied_ptr.h"
#include "utils/datetime.h"
#include "utils/lenient.h"
#include "utils/report.h"

namespace vandrel {

struct Position {
  enum class Kind : uint8_t { Root, Parent, MissingParent };
  Kind kind = Kind::MissingParent;
  uint32_t index = 0;  // the parent's index when kind == Parent

  static Position root() { return {Kind::Root, 0}; }
  static Position parent(uint32_t i) { return {Kind::Parent, i}; }
  static Position missing_parent() { return {Kind::MissingParent, 0}; }
  bool is_parent() const { return kind == Kind::Parent; }
  friend bool operator==(const Position&, const Position&) = default;
};

struct Log {
  int64_t timestamp = 0;
  std::string level;
  std::string msg;
};

// Tags other than span.kind and http.status_code: key -> value text, keys unique, kept in
// the order first seen (an unordered map in meaning: no output relies on the order).
using Attributes = std::vector<std::pair<std::string, std::string>>;

// What only the per-trace text files show of a span.
struct SpanDetails {
  std::string span_id;
  std::optional<std::string> full_operation_name;  // as read, when unifying changed it
  Attributes attributes;
  friend bool operator==(const SpanDetails&, const SpanDetails&) = default;
};

struct Span {
  const Process* process = nullptr;  // in its trace's ProcessStore; nullptr: no process
  Position position;
  bool is_leaf = false;
  bool rooted = false;
  std::optional<int16_t> http_status_code;
  std::string operation_name;
  DateTime start_dt;
  int64_t duration_micros = 0;
  std::optional<std::string> span_kind;
  std::vector<Log> logs;
  // Made only when the details are kept (a run that writes the per-trace text files): the
  // spans of other runs stay small, and a trace's spans are written on one thread and read
  // on another.
  CopiedPtr<SpanDetails> details;

  // The process name, or "-" for a span without process.
  const std::string& process_name() const;
};

// How spans are built. Span attributes, span ids once the parents are linked, original
// operation names and logs other than error logs are only shown in the per-trace text files:
// a run that writes none never makes them (less memory held, less work per tag).
struct SpanOptions {
  bool keep_text_details = true;

  // The tags of a Jaeger span that building it reads: all of them when the attributes are
  // kept, otherwise only the status and the kind.
  SpanTagKeys tags_read() const;
};

// What building the spans of a trace works with: the trace's processes, the options, where
// report lines go, and the lenient readings the run allows (nullptr: none), which count their
// uses there.
struct SpanContext {
  const ProcessMap& processes;
  const SpanOptions& options;
  ReportSink& sink;
  Leniency* leniency = nullptr;
};

// Makes one span (position MissingParent, flags false; build_spans fixes them), taking what
// it needs out of the Jaeger span.
Span from_jaeger(JaegerSpan& span, SpanContext& context);

// The buffers of linking the spans of a trace, kept by a builder from one trace for the next.
struct SpanLinking {
  // Where a span's walk up its parents ends.
  enum class WalkEnd : uint8_t { Unknown, OnWalk, Root, MissingParent, Loop };

  std::vector<uint32_t> id_slots;  // span ids -> index, open addressing
  std::vector<uint32_t> roots;
  std::vector<WalkEnd> walk_ends;  // by span
  std::vector<uint32_t> walk;      // the spans of the walk being followed
};

struct Spans {
  std::vector<Span> items;
  std::optional<uint32_t> root_idx;

  // Builds all spans of the item, links them to their parents, marks leaves and rooted
  // spans; returns the spans and the ids of referenced parents that are missing. `linking`
  // (nullptr: buffers of its own) lends the buffers of linking.
  static std::pair<Spans, std::vector<std::string>> build_spans(JaegerItem& item,
                                                                SpanContext& context,
                                                                SpanLinking* linking = nullptr);
};

// Indices on the ancestor path of span `idx`, top-most ancestor first, `idx` last. The walk
// stops at a Root or MissingParent span, and before it would visit a span twice (a
// parent-reference loop). Fatal error "Provided index exceeds the available spans".
void ancestor_path(const Spans& spans, uint32_t idx, std::vector<uint32_t>& path);

}  // namespace vandrel
