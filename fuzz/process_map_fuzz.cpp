// Fuzz target: building a trace's process map from arbitrary `processes` content. The input
// is the JSON text of an item's "processes" member; it is read by the document reader and,
// when that succeeds, turned into a process map, twice by one cache (the second time from
// what it remembers). A read error or a fatal error is an expected outcome; a crash, a
// sanitizer report or a hang is a bug.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>

#include "processed/process_map.h"
#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"
#include "utils/fatal.h"
#include "utils/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view processes(reinterpret_cast<const char*>(data), size);
  std::string json = R"({"data":[{"traceID":"t","spans":[],"processes":)";
  json.append(processes);
  json += R"(}],"total":1,"limit":0,"offset":0})";
  vandrel::PaddedBuffer text;
  std::memcpy(text.reserve(json.size()), json.data(), json.size());
  text.set_size(json.size());
  vandrel::JaegerDocumentReader reader;
  vandrel::JaegerTrace document;
  vandrel::JsonReadError error;
  vandrel::JaegerProcesses read;
  if (!reader.read(
          text.view(), [&](vandrel::JaegerItem& item) { read = std::move(item.processes); },
          document, error)) {
    return 0;
  }
  vandrel::HeldLines lines;
  vandrel::ProcessCache cache;
  try {
    const vandrel::ProcessMap map = cache.build_process_map(read, lines);
    // One entry per distinct key of the input.
    if (map.size() != read.size()) __builtin_trap();
    for (const auto& [key, process] : map) {
      if (process == nullptr) __builtin_trap();
    }
    // Built again from the cache: the same processes.
    const vandrel::ProcessMap again = cache.build_process_map(read, lines);
    if (again != map) __builtin_trap();
  } catch (const vandrel::FatalError&) {
  }
  return 0;
}
