#include "analysis/analyze.h"

#include <fmt/format.h>

#include <cstdio>

#include "analysis/process_traces.h"
#include "analysis/run_collector.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "raw/read_folder.h"
#include "stats/traceext.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/progress.h"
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

}  // namespace

fs::path analyze_file_or_folder(const std::string& input,
                                std::vector<std::string> caching_processes,
                                const std::string& call_chain_folder, bool trace_output,
                                const std::string& output_ext, bool html) {
  set_keep_span_attributes(trace_output);
  RunCollector collector(caching_processes, trace_output);
  ReadProgress progress = ReadProgress::for_terminal();
  const ReadSummary read = read_file_or_folder_streamed(
      input,
      [&](Trace&& trace) {
        collector.add(std::move(trace));
        progress.tick();
      },
      &progress);
  progress.finish();
  const fs::path folder = canonical_path(read.folder);
  const std::string line = fmt::format("The folder is '{}'.  Read {} files.\n",
                                       lossy_utf8(folder.native()), read.num_files);
  std::fwrite(line.data(), 1, line.size(), stdout);

  collector.remove_duplicate_traces(read.num_traces);
  const fs::path traces_folder = create_sub_folder(folder, "Traces");
  if (const std::string* first_id = collector.first_trace_id()) {
    // Trace ids are UTF-8 text, so every text-file path is text when the first one is.
    Trace first;
    first.trace_id = *first_id;
    path_to_text(first.base_name(traces_folder));
  }
  if (trace_output) {
    for (const Trace& trace : collector.kept_traces()) {
      write_trace_text(trace, path_to_text(trace.base_name(traces_folder)));
    }
  }

  CollectedRun run = collector.take();
  StatsRecParams params;
  params.caching_processes = std::move(caching_processes);
  params.num_incomplete_traces = run.num_incomplete;
  params.num_files = read.num_files;
  process_and_fix_traces(path_to_text(folder), std::move(run), std::move(params), call_chain_folder,
                         output_ext, html);
  return folder;
}

}  // namespace vandrel
