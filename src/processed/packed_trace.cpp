/*
 * Writes a trace field by field into one string of bytes and reads it back in the same order. The
 * bytes carry no field names, so the constructor and unpack() must list the fields in step: one
 * added, dropped or moved in either needs the same change in the other. Counts stand before their
 * elements, and the flags of a span tell which of its optional fields follow. Processes stay out
 * of the bytes: a span carries its place in a table of pointers into the store that the trace
 * shares.
 */
#include "processed/packed_trace.h"

#include <algorithm>
#include <string>

#include "utils/byte_record.h"

namespace vandrel {
namespace {

// Flags of a span, one byte.
constexpr unsigned kLeaf = 1;
constexpr unsigned kRooted = 2;
constexpr unsigned kFullOperationName = 4;
constexpr unsigned kSpanKind = 8;
constexpr unsigned kHttpStatus = 16;
constexpr unsigned kDetails = 32;

}  // namespace

PackedTrace::PackedTrace(const Trace& trace) : store_(trace.processes) {
  std::string& out = bytes_;
  put_text(out, trace.trace_id);
  put_varint(out, trace.source_file_id);
  put_text(out, trace.root_call);
  put_int(out, trace.start_dt.local_micros);
  put_int(out, trace.end_dt.local_micros);
  put_int(out, trace.duration_micros);
  put_int(out, trace.time_to_respond_micros);
  put_varint(out, trace.missing_span_ids.size());
  for (const std::string& id : trace.missing_span_ids) put_text(out, id);
  put_varint(out, trace.named ? 1 : 0);
  // Shifted by one so that 0 can mean no root: root index 0 is written as 1, and unpack() takes
  // the one off again.
  put_varint(out, trace.spans.root_idx ? uint64_t{*trace.spans.root_idx} + 1 : 0);
  put_varint(out, trace.spans.items.size());
  for (const Span& span : trace.spans.items) {
    uint64_t process = 0;  // none
    if (span.process) {
      auto it = std::find(processes_.begin(), processes_.end(), span.process);
      // Appends, as `it` is the end here. The returned iterator replaces the old one, which the
      // insertion makes invalid, so the subtraction below still works. The first process of the
      // trace gives 1, the second 2.
      if (it == processes_.end()) it = processes_.insert(it, span.process);
      process = static_cast<uint64_t>(it - processes_.begin()) + 1;
    }
    put_varint(out, process);
    put_varint(out, static_cast<uint64_t>(span.position.kind));
    put_varint(out, span.position.index);
    const SpanDetails* details = span.details.get();
    // A rooted leaf with a status and details, but no kind or full name, gives 1 + 2 + 16 + 32 =
    // 51. The full name is flagged only when there are details.
    put_varint(out, (span.is_leaf ? kLeaf : 0) | (span.rooted ? kRooted : 0) |
                        (details && details->full_operation_name ? kFullOperationName : 0) |
                        (span.span_kind ? kSpanKind : 0) |
                        (span.http_status_code ? kHttpStatus : 0) | (details ? kDetails : 0));
    if (details) put_text(out, details->span_id);
    put_text(out, span.operation_name);
    if (details && details->full_operation_name) put_text(out, *details->full_operation_name);
    put_int(out, span.start_dt.local_micros);
    put_int(out, span.duration_micros);
    if (span.span_kind) put_text(out, *span.span_kind);
    if (span.http_status_code) put_int(out, *span.http_status_code);
    if (details) {
      put_varint(out, details->attributes.size());
      for (const auto& [key, value] : details->attributes) {
        put_text(out, key);
        put_text(out, value);
      }
    }
    put_varint(out, span.logs.size());
    for (const Log& log : span.logs) {
      put_int(out, log.timestamp);
      put_text(out, log.level);
      put_text(out, log.msg);
    }
  }
  bytes_.shrink_to_fit();
}

Trace PackedTrace::unpack() const {
  RecordReader in(bytes_);
  Trace trace;
  // The trace shares the ownership of the store, so the process pointers of its spans stay valid
  // after this object is gone.
  trace.processes = store_;
  trace.trace_id = in.text();
  trace.source_file_id = in.varint();
  trace.root_call = in.text();
  trace.start_dt.local_micros = in.int_value();
  trace.end_dt.local_micros = in.int_value();
  trace.duration_micros = in.int_value();
  trace.time_to_respond_micros = in.int_value();
  trace.missing_span_ids.resize(in.varint());
  for (std::string& id : trace.missing_span_ids) id = in.text();
  trace.named = in.varint() != 0;
  if (const uint64_t root = in.varint(); root != 0) {
    trace.spans.root_idx = static_cast<uint32_t>(root - 1);
  }
  trace.spans.items.resize(in.varint());
  for (Span& span : trace.spans.items) {
    if (const uint64_t process = in.varint(); process != 0) span.process = processes_[process - 1];
    span.position.kind = static_cast<Position::Kind>(in.varint());
    span.position.index = static_cast<uint32_t>(in.varint());
    const uint64_t flags = in.varint();
    span.is_leaf = (flags & kLeaf) != 0;
    span.rooted = (flags & kRooted) != 0;
    // Details are made only for a span that was packed with them; the others come back without.
    SpanDetails* details = (flags & kDetails) ? &span.details.made() : nullptr;
    if (details) details->span_id = in.text();
    span.operation_name = in.text();
    // `details` is not null here, because the constructor sets this flag only together with
    // kDetails.
    if (flags & kFullOperationName) details->full_operation_name = in.text();
    span.start_dt.local_micros = in.int_value();
    span.duration_micros = in.int_value();
    if (flags & kSpanKind) span.span_kind = in.text();
    if (flags & kHttpStatus) span.http_status_code = static_cast<int16_t>(in.int_value());
    if (details) {
      details->attributes.resize(in.varint());
      for (auto& [key, value] : details->attributes) {
        key = in.text();
        value = in.text();
      }
    }
    span.logs.resize(in.varint());
    for (Log& log : span.logs) {
      log.timestamp = in.int_value();
      log.level = in.text();
      log.msg = in.text();
    }
  }
  return trace;
}

}  // namespace vandrel
