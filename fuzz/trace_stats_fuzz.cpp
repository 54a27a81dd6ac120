// Fuzz target: the in-memory part of a run on an arbitrary document. What reads is turned
// into traces by the trace builder, added to statistics (with a caching process) by the
// statistics builder, and written as the CSV report and both dumps. A read error or a fatal
// error is an expected outcome; a crash, a sanitizer report (signed overflow included) or a
// hang is a bug.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "processed/operation_naming.h"
#include "processed/trace_builder.h"
#include "raw/jaeger_document_reader.h"
#include "raw/padded_buffer.h"
#include "stats/file/dump.h"
#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "utils/fatal.h"
#include "utils/report.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string_view json(reinterpret_cast<const char*>(data), size);
  vandrel::PaddedBuffer text;
  if (size > 0) std::memcpy(text.reserve(json.size()), json.data(), json.size());
  text.set_size(json.size());
  vandrel::JaegerDocumentReader reader;
  vandrel::JaegerTrace document;
  vandrel::JsonReadError error;
  std::vector<vandrel::JaegerItem> items;
  if (!reader.read(
          text.view(), [&](vandrel::JaegerItem& item) { items.push_back(std::move(item)); },
          document, error)) {
    return 0;
  }
  vandrel::HeldLines lines;  // dropped with the input
  try {
    vandrel::TraceBuilder traces(vandrel::SpanOptions{});
    vandrel::OperationNaming naming(vandrel::SpanOptions{});
    std::vector<vandrel::Trace> built;
    for (vandrel::JaegerItem& item : items) {
      built.push_back(traces.build(item, 0, lines));
      naming.name(built.back());
    }
    const std::vector<std::string> caching = {"redis", "cache"};
    vandrel::StatsBuilder stats(caching);
    vandrel::StatsRec rec(caching);
    for (const vandrel::Trace& trace : built) stats.add(rec, trace, lines);
    (void)rec.count_call_chains();
    std::string csv;
    rec.append_csv(csv);
    // Without ".csv" in the path the dumps go to /dev/null itself.
    vandrel::write_stats("/dev/null", rec, "json");
    vandrel::write_stats("/dev/null", rec, "bincode");
  } catch (const vandrel::FatalError&) {
  }
  return 0;
}
