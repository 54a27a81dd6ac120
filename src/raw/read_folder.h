// Reading the input: one ".json" file or every ".json" file of a folder, each decoded,
// parsed and converted into traces by the caller's conversion.
#pragma once

#include <cstdint>
#include <filesystem>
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
std::vector<Trace> read_file(const std::filesystem::path& path, TraceConversion conversion);

}  // namespace vandrel
