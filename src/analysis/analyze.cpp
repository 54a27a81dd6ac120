#include "analysis/analyze.h"

#include <fmt/format.h>

#include "analysis/process_traces.h"
#include "analysis/run_collector.h"
#include "processed/trace.h"
#include "processed/trace_builder.h"
#include "raw/read_folder.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/lenient.h"
#include "utils/quote.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

void write_trace_text(const Trace& trace, const std::string& base_name) {
  const std::string path = base_name + ".txt";
  if (auto err = write_string_to_file(path, trace_to_pretty_text(trace))) {
    fatal("Failed to write trace (.txt) to file: " + err->description());
  }
}

// The per-trace text files, into the "Traces" folder (created even when none are written).
void write_trace_files(const fs::path& folder, const RunCollector& collector, bool trace_output) {
  const fs::path traces_folder = create_sub_folder(folder, "Traces");
  if (const std::string* first_id = collector.first_trace_id()) {
    // Trace ids are UTF-8 text, so every text-file path is text when the first one is.
    Trace first;
    first.trace_id = *first_id;
    path_to_text(first.base_name(traces_folder));
  }
  if (!trace_output) return;
  for (const Trace& trace : collector.kept_traces()) {
    write_trace_text(trace, path_to_text(trace.base_name(traces_folder)));
  }
}

}  // namespace

fs::path analyze_file_or_folder(const RunOptions& options, RunReport& report) {
  RunCollector collector(options.caching_processes, options.trace_output);
  Leniency leniency(options.lenient);
  TraceBuilder builder(SpanOptions{options.trace_output}, &leniency);
  ReadSummary read;
  {
    TraceFileReader reader(&leniency);  // its buffers and OTLP spans go once the input is read
    read = read_file_or_folder(
        options.input, reader,
        [&](JaegerItem& item, uint64_t source_file_id) {
          collector.add(builder.build(item, source_file_id, report));
        },
        report);
  }
  leniency.report(report);
  const fs::path folder = canonical_path(read.folder);
  report.print(fmt::format("The folder is '{}'.  Read {} files.", lossy_utf8(folder.native()),
                           read.num_files));

  collector.report_duplicates(read.num_traces, report);
  write_trace_files(folder, collector, options.trace_output);

  PipelineInput input;
  input.folder = path_to_text(folder);
  input.caching_processes = options.caching_processes;
  input.num_files_read = read.num_files;
  input.call_chain_folder = options.call_chain_folder;
  input.output_ext = options.output_ext;
  process_and_fix_traces(input, collector.take(), report);
  return folder;
}

}  // namespace vandrel
