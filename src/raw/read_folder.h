// Reading the input: one ".json" file or every ".json" file of a folder, each decoded,
// parsed and converted into traces by the caller's conversion.
#pragma once

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "processed/trace.h"
#include "raw/jaeger.h"

namespace vandrel {

using TraceConversion = std::vector<Trace> (*)(JaegerTrace&&);

struct ReadResult {
  std::vector<Trace> traces;
  int32_t num_files = 0;
  std::filesystem::path folder;
};

ReadResult read_file_or_folder(const std::string& path, TraceConversion conversion);

// The same reading, handing the traces of each file to `sink` as soon as the file is
// converted instead of gathering them; the result's `traces` stays empty and `num_traces`
// counts them.
using TraceSink = std::function<void(std::vector<Trace>&&)>;
struct ReadSummary {
  size_t num_traces = 0;
  int32_t num_files = 0;
  std::filesystem::path folder;
};
ReadSummary read_file_or_folder_into(const std::string& path, TraceConversion conversion,
                                     const TraceSink& sink);
std::vector<Trace> read_file(const std::filesystem::path& path, TraceConversion conversion);

}  // namespace vandrel
