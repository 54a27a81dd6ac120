// Processed traces: one Jaeger trace with its root call, times, missing parents and spans;
// the per-file conversion of documents and the pretty text form of a trace.
#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

#include "processed/span.h"
#include "raw/jaeger.h"
#include "utils/datetime.h"

namespace vandrel {

struct Trace {
  std::string trace_id;
  uint64_t source_file_id = 0;
  std::string root_call;
  DateTime start_dt;
  DateTime end_dt;
  int64_t duration_micros = 0;
  int64_t time_to_respond_micros = 0;
  std::vector<std::string> missing_span_ids;
  Spans spans;

  Trace() = default;
  // Builds the trace of items[index] (the items are consumed as needed).
  Trace(std::vector<JaegerItem>& items, size_t index, uint64_t source_file_id)
      : Trace(items[index], source_file_id) {}
  // Builds the trace of one item, taking what it needs out of it.
  Trace(JaegerItem& item, uint64_t source_file_id);

  bool is_incomplete() const { return !missing_span_ids.empty(); }

  // folder / (file name made from trace_id: "/" and "\" replaced by "_"; an empty name,
  // "." or ".." gets a "_" in front).
  std::filesystem::path base_name(const std::filesystem::path& folder) const;
};

// The per-file conversion: one Trace per item of `data`, in order, numbered with the file
// tracker's last index. Consumes the document.
std::vector<Trace> build_traces(JaegerTrace&& doc);

// Pretty (multi-line, indented) text form of a trace: the content of its text file.
std::string trace_to_pretty_text(const Trace& trace);

}  // namespace vandrel
