// Processed traces: the name of a trace's text file and the pretty text form written into it.
#include "processed/trace.h"

#include <algorithm>

#include <fmt/format.h>

#include "utils/quote.h"

namespace vandrel {
// Separators are replaced before the special names are tested: "a/b\c" becomes "a_b_c", while ".."
// has nothing to replace and becomes "_..". Without the prefix, ".." would lead to the folder's
// parent and an empty id would leave no file name at all.
std::filesystem::path Trace::base_name(const std::filesystem::path& folder) const {
  std::string name = trace_id;
  for (char& c : name) {
    if (c == '/' || c == '\\') c = '_';
  }
  // A name must stay one ordinary component inside the folder.
  if (name.empty() || name == "." || name == "..") name = "_" + name;
  return folder / name;
}

namespace {

// Pretty text in the nested, indented record form: each value is written where the
// cursor stands; its inner lines go one level deeper than `level`, its closing bracket at
// `level`.
class PrettyWriter {
 public:
  explicit PrettyWriter(std::string& out) : out_(out) {}

  // The outermost record is at level 0, so its fields stand 4 spaces in and their values are
  // written for level 1. A missing span id in the list thus stands 8 spaces in and the list's "]"
  // 4. The last brace gets neither indent nor line break.
  void trace(const Trace& t) {
    open_record("Trace");
    text_field(0, "trace_id", t.trace_id);
    integer_field(0, "source_file_id", t.source_file_id);
    text_field(0, "root_call", t.root_call);
    datetime_field(0, "start_dt", t.start_dt);
    datetime_field(0, "end_dt", t.end_dt);
    integer_field(0, "duration_micros", t.duration_micros);
    integer_field(0, "time_to_respond_micros", t.time_to_respond_micros);
    field(0, "missing_span_ids");
    list(1, t.missing_span_ids, [this](int, const std::string& id) { text(id); });
    end_field();
    field(0, "spans");
    spans(1, t.spans);
    end_field();
    out_ += '}';
  }

 private:
  void indent(int level) { out_.append(static_cast<size_t>(level) * 4, ' '); }
  // The cursor already stands where the name belongs, after a field name or an indent written by
  // the caller, so none is added here.
  void open_record(std::string_view name) {
    out_ += name;
    out_ += " {\n";
  }
  void close_record(int level) {
    indent(level);
    out_ += '}';
  }
  // A field line of a record at `level`.
  void field(int level, std::string_view name) {
    indent(level + 1);
    out_ += name;
    out_ += ": ";
  }
  // The last field of a record gets the comma too, so no caller needs to know which field is last.
  void end_field() { out_ += ",\n"; }
  void text_field(int level, std::string_view name, std::string_view value) {
    field(level, name);
    text(value);
    end_field();
  }
  template <typename Int>
  void integer_field(int level, std::string_view name, Int value) {
    field(level, name);
    integer(value);
    end_field();
  }
  void bool_field(int level, std::string_view name, bool value) {
    field(level, name);
    out_ += value ? "true" : "false";
    end_field();
  }
  void datetime_field(int level, std::string_view name, DateTime value) {
    field(level, name);
    append_datetime(out_, value);
    end_field();
  }
  void text(std::string_view s) { append_quoted(out_, s); }
  // The value keeps its own type up to the formatting, so a uint64_t file id above the int64_t
  // range is still printed as a positive number.
  template <typename Int>
  void integer(Int v) {
    fmt::format_to(std::back_inserter(out_), "{}", v);
  }

  // "Some(" / value one level deeper / ")" or "None".
  template <typename T, typename Fn>
  void optional(int level, const T* value, Fn&& write) {
    // A null pointer stands for absence, which lets one function serve the nullable process
    // pointer as well as std::optional members, whose callers pass the address of the held value.
    if (value == nullptr) {
      out_ += "None";
      return;
    }
    out_ += "Some(\n";
    indent(level + 1);
    write(level + 1, *value);
    out_ += ",\n";
    indent(level);
    out_ += ')';
  }

  template <typename T, typename Fn>
  void list(int level, const std::vector<T>& items, Fn&& write) {
    if (items.empty()) {
      out_ += "[]";
      return;
    }
    out_ += "[\n";
    for (const T& item : items) {
      indent(level + 1);
      write(level + 1, item);
      out_ += ",\n";
    }
    indent(level);
    out_ += ']';
  }

  void spans(int level, const Spans& s) {
    open_record("Spans");
    field(level, "items");
    list(level + 1, s.items, [this](int l, const Span& span) { this->span(l, span); });
    end_field();
    field(level, "root_idx");
    // The pointer is tested, not the index: a root at index 0 still gives Some with 0 inside, and
    // only a missing root gives None.
    const uint32_t* root = s.root_idx ? &*s.root_idx : nullptr;
    optional(level + 1, root, [this](int, uint32_t v) { integer(v); });
    end_field();
    close_record(level);
  }

  // Spans refer to processes by pointer, but the text repeats the process in full under each span
  // that has one.
  void process(int level, const Process& p) {
    open_record("Process");
    text_field(level, "name", p.name);
    text_field(level, "server_name", p.server_name);
    text_field(level, "ip", p.ip);
    text_field(level, "jaeger_version", p.jaeger_version);
    text_field(level, "telemetry_sdk_language", p.telemetry_sdk_language);
    text_field(level, "telemetry_sdk_name", p.telemetry_sdk_name);
    text_field(level, "telemetry_sdk_version", p.telemetry_sdk_version);
    close_record(level);
  }

  void position(int level, const Position& pos) {
    switch (pos.kind) {
      case Position::Kind::Root:
        out_ += "Root";
        break;
      case Position::Kind::MissingParent:
        out_ += "MissingParent";
        break;
      case Position::Kind::Parent:
        out_ += "Parent(\n";
        indent(level + 1);
        integer(pos.index);
        out_ += ",\n";
        indent(level);
        out_ += ')';
        break;
    }
  }

  void attributes(int level, const Attributes& attrs) {
    if (attrs.empty()) {
      out_ += "{}";
      return;
    }
    out_ += "{\n";
    for (const auto& [key, value] : attrs) {
      indent(level + 1);
      text(key);
      out_ += ": ";
      text(value);
      out_ += ",\n";
    }
    indent(level);
    out_ += '}';
  }

  // The timestamp is printed as the stored integer, not as a date and time like a span's start_dt.
  void log(int level, const Log& l) {
    open_record("Log");
    integer_field(level, "timestamp", l.timestamp);
    text_field(level, "level", l.level);
    text_field(level, "msg", l.msg);
    close_record(level);
  }

  // `level` is where the closing brace goes. Under a trace it is 3: the brace stands 12 spaces in,
  // the field names 16, and a process inside Some opens at 20 and has its own fields at 24.
  void span(int level, const Span& s) {
    const int f = level + 1;  // level of the field values
    open_record("Span");
    field(level, "process");
    optional(f, s.process, [this](int l, const Process& p) { process(l, p); });
    end_field();
    field(level, "position");
    position(f, s.position);
    end_field();
    bool_field(level, "is_leaf", s.is_leaf);
    bool_field(level, "rooted", s.rooted);
    // A span without details is written with the same fields as any other: span_id as an empty
    // text, full_operation_name as None, attributes as {}. Being static, the empty object outlives
    // the reference bound to it.
    static const SpanDetails kNoDetails;
    const SpanDetails& details = s.details ? *s.details : kNoDetails;
    text_field(level, "span_id", details.span_id);
    text_field(level, "operation_name", s.operation_name);
    field(level, "full_operation_name");
    optional(f, details.full_operation_name ? &*details.full_operation_name : nullptr,
             [this](int, const std::string& v) { text(v); });
    end_field();
    datetime_field(level, "start_dt", s.start_dt);
    integer_field(level, "duration_micros", s.duration_micros);
    field(level, "span_kind");
    optional(f, s.span_kind ? &*s.span_kind : nullptr,
             [this](int, const std::string& v) { text(v); });
    end_field();
    field(level, "http_status_code");
    optional(f, s.http_status_code ? &*s.http_status_code : nullptr,
             [this](int, int16_t v) { integer(v); });
    end_field();
    field(level, "attributes");
    attributes(f, details.attributes);
    end_field();
    field(level, "logs");
    list(f, s.logs, [this](int l, const Log& lg) { log(l, lg); });
    end_field();
    close_record(level);
  }

  std::string& out_;
};

}  // namespace

// Reads the processes through the spans' pointers, so the store they point into must still be
// alive.
std::string trace_to_pretty_text(const Trace& trace) {
  std::string out;
  PrettyWriter(out).trace(trace);
  return out;
}

}  // namespace vandrel
