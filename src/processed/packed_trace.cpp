#include "processed/packed_trace.h"

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace vandrel {
namespace {

// Numbers as 7 bits a byte (signed ones zigzag-coded), texts as their length and bytes.
class Packer {
 public:
  explicit Packer(std::string& out) : out_(out) {}

  void count(uint64_t v) {
    while (v >= 0x80) {
      out_ += static_cast<char>(v | 0x80);
      v >>= 7;
    }
    out_ += static_cast<char>(v);
  }
  void number(int64_t v) {
    const auto u = static_cast<uint64_t>(v);
    count((u << 1) ^ static_cast<uint64_t>(v >> 63));
  }
  void text(std::string_view s) {
    count(s.size());
    out_ += s;
  }

 private:
  std::string& out_;
};

class Unpacker {
 public:
  explicit Unpacker(const std::string& in) : p_(in.data()) {}

  uint64_t count() {
    uint64_t v = 0;
    for (unsigned shift = 0;; shift += 7) {
      const auto byte = static_cast<unsigned char>(*p_++);
      v |= static_cast<uint64_t>(byte & 0x7f) << shift;
      if ((byte & 0x80) == 0) return v;
    }
  }
  int64_t number() {
    const uint64_t u = count();
    return static_cast<int64_t>((u >> 1) ^ (0 - (u & 1)));
  }
  std::string text() {
    const auto n = static_cast<size_t>(count());
    std::string s(p_, n);
    p_ += n;
    return s;
  }

 private:
  const char* p_;
};

// Flags of a span, one byte.
constexpr unsigned kLeaf = 1;
constexpr unsigned kRooted = 2;
constexpr unsigned kFullOperationName = 4;
constexpr unsigned kSpanKind = 8;
constexpr unsigned kHttpStatus = 16;

}  // namespace

PackedTrace::PackedTrace(const Trace& trace) {
  Packer out(bytes_);
  out.text(trace.trace_id);
  out.count(trace.source_file_id);
  out.text(trace.root_call);
  out.number(trace.start_dt.local_micros);
  out.number(trace.end_dt.local_micros);
  out.number(trace.duration_micros);
  out.number(trace.time_to_respond_micros);
  out.count(trace.missing_span_ids.size());
  for (const std::string& id : trace.missing_span_ids) out.text(id);
  out.count(trace.named ? 1 : 0);
  out.count(trace.spans.root_idx ? uint64_t{*trace.spans.root_idx} + 1 : 0);
  out.count(trace.spans.items.size());
  for (const Span& span : trace.spans.items) {
    uint64_t process = 0;  // none
    if (span.process) {
      auto it = std::find(processes_.begin(), processes_.end(), span.process);
      if (it == processes_.end()) it = processes_.insert(it, span.process);
      process = static_cast<uint64_t>(it - processes_.begin()) + 1;
    }
    out.count(process);
    out.count(static_cast<uint64_t>(span.position.kind));
    out.count(span.position.index);
    out.count((span.is_leaf ? kLeaf : 0) | (span.rooted ? kRooted : 0) |
              (span.full_operation_name ? kFullOperationName : 0) |
              (span.span_kind ? kSpanKind : 0) | (span.http_status_code ? kHttpStatus : 0));
    out.text(span.span_id);
    out.text(span.operation_name);
    if (span.full_operation_name) out.text(*span.full_operation_name);
    out.number(span.start_dt.local_micros);
    out.number(span.duration_micros);
    if (span.span_kind) out.text(*span.span_kind);
    if (span.http_status_code) out.number(*span.http_status_code);
    out.count(span.attributes.size());
    for (const auto& [key, value] : span.attributes) {
      out.text(key);
      out.text(value);
    }
    out.count(span.logs.size());
    for (const Log& log : span.logs) {
      out.number(log.timestamp);
      out.text(log.level);
      out.text(log.msg);
    }
  }
  bytes_.shrink_to_fit();
}

Trace PackedTrace::unpack() const {
  Unpacker in(bytes_);
  Trace trace;
  trace.trace_id = in.text();
  trace.source_file_id = in.count();
  trace.root_call = in.text();
  trace.start_dt.local_micros = in.number();
  trace.end_dt.local_micros = in.number();
  trace.duration_micros = in.number();
  trace.time_to_respond_micros = in.number();
  trace.missing_span_ids.resize(in.count());
  for (std::string& id : trace.missing_span_ids) id = in.text();
  trace.named = in.count() != 0;
  if (const uint64_t root = in.count(); root != 0) {
    trace.spans.root_idx = static_cast<uint32_t>(root - 1);
  }
  trace.spans.items.resize(in.count());
  for (Span& span : trace.spans.items) {
    if (const uint64_t process = in.count(); process != 0) span.process = processes_[process - 1];
    span.position.kind = static_cast<Position::Kind>(in.count());
    span.position.index = static_cast<uint32_t>(in.count());
    const uint64_t flags = in.count();
    span.is_leaf = (flags & kLeaf) != 0;
    span.rooted = (flags & kRooted) != 0;
    span.span_id = in.text();
    span.operation_name = in.text();
    if (flags & kFullOperationName) span.full_operation_name = in.text();
    span.start_dt.local_micros = in.number();
    span.duration_micros = in.number();
    if (flags & kSpanKind) span.span_kind = in.text();
    if (flags & kHttpStatus) span.http_status_code = static_cast<int16_t>(in.number());
    span.attributes.resize(in.count());
    for (auto& [key, value] : span.attributes) {
      key = in.text();
      value = in.text();
    }
    span.logs.resize(in.count());
    for (Log& log : span.logs) {
      log.timestamp = in.number();
      log.level = in.text();
      log.msg = in.text();
    }
  }
  return trace;
}

}  // namespace vandrel
