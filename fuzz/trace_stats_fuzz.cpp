// Fuzz target: the in-memory part of a run on an arbitrary document. What reads is turned
// into traces, their statistics (with a caching process), the CSV report and both dumps.
// A read error or a fatal error is an expected outcome; a crash, a sanitizer report (signed
// overflow included) or a hang is a bug.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "processed/trace.h"
#include "raw/file_tracker.h"
#include "raw/json_reader.h"
#include "stats/file/dump.h"
#include "stats/stats_rec.h"
#include "utils/fatal.h"
#include "utils/report.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  vandrel::add_file("fuzz.json");  // traces take the number of their file
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  vandrel::JaegerTrace doc;
  vandrel::JsonReadError error;
  if (vandrel::parse_jaeger_trace(json, doc, error)) {
    try {
      std::vector<vandrel::TraceExt> traces;
      for (vandrel::Trace& trace : vandrel::build_traces(std::move(doc))) {
        traces.push_back(vandrel::TraceExt{std::move(trace), "t"});
      }
      vandrel::StatsRecParams params;
      params.caching_processes = {"redis", "cache"};
      vandrel::StatsRec rec(params);
      for (const vandrel::TraceExt& trace : traces) rec.extend_statistics(trace);
      (void)rec.count_call_chains();
      (void)rec.to_csv_string();
      // Without ".csv" in the path the dumps go to /dev/null itself.
      vandrel::write_stats("/dev/null", rec, "json");
      vandrel::write_stats("/dev/null", rec, "bincode");
    } catch (const vandrel::FatalError&) {
    }
  }
  vandrel::clear_report();
  return 0;
}
