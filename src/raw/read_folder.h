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
#include "utils/progress.h"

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

// The same reading with every trace built and handed to `sink` while its file is read, so
// that no document is held whole. A fatal error of building or taking a trace is raised
// once its file has been read: a fault of the document, even one found later in the file,
// comes first, as when whole files are read before their traces are built.
// With an enabled `progress`, the files to read are counted and measured first, and each file
// read is added to it.
using TraceStream = std::function<void(Trace&&)>;
ReadSummary read_file_or_folder_streamed(const std::string& path, const TraceStream& sink,
                                         ReadProgress* progress = nullptr);

}  // namespace vandrel
