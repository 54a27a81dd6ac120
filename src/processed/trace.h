// Processed traces: one Jaeger trace with its root call, times, missing parents and spans;
// the name of its text file and the pretty text written into it.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "processed/span.h"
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
  std::shared_ptr<const ProcessStore> processes;  // where the spans' processes are kept
  bool named = false;  // whether OperationNaming gave it its names and root call

  bool is_incomplete() const { return !missing_span_ids.empty(); }

  // folder / (file name made from trace_id: "/" and "\" replaced by "_"; an empty name,
  // "." or ".." gets a "_" in front).
  std::filesystem::path base_name(const std::filesystem::path& folder) const;
};

// Pretty (multi-line, indented) text form of a trace: the content of its text file.
std::string trace_to_pretty_text(const Trace& trace);

}  // namespace vandrel
