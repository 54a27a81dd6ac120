#include "analysis/analyze.h"

#include <fmt/format.h>

#include <cstdio>
#include <unordered_set>

#include "analysis/process_traces.h"
#include "analysis/remove_duplicates.h"
#include "processed/span.h"
#include "processed/trace.h"
#include "raw/read_folder.h"
#include "stats/traceext.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/quote.h"

namespace vandrel {
namespace fs = std::filesystem;

namespace {

void write_trace_text(const TraceExt& t) {
  const std::string path = t.base_name + ".txt";
  if (auto err = write_string_to_file(path, trace_to_pretty_text(t.trace))) {
    fatal("Failed to write trace (.txt) to file: " + err->description());
  }
}

}  // namespace

fs::path analyze_file_or_folder(const std::string& input,
                                std::vector<std::string> caching_processes,
                                const std::string& call_chain_folder, bool trace_output,
                                const std::string& output_ext) {
  set_keep_span_attributes(trace_output);
  ReadResult read = read_file_or_folder(input, &build_traces);
  const fs::path folder = canonical_path(read.folder);
  const std::string line = fmt::format("The folder is '{}'.  Read {} files.\n",
                                       lossy_utf8(folder.native()), read.num_files);
  std::fwrite(line.data(), 1, line.size(), stdout);

  std::vector<Trace> traces = remove_duplicate_traces(std::move(read.traces));
  const fs::path traces_folder = create_sub_folder(folder, "Traces");

  std::vector<TraceExt> exts;
  exts.reserve(traces.size());
  uint64_t num_incomplete = 0;
  for (Trace& trace : traces) {
    std::string base_name = path_to_text(trace.base_name(traces_folder));
    if (trace.is_incomplete()) ++num_incomplete;
    exts.push_back(TraceExt{std::move(trace), std::move(base_name)});
  }
  traces.clear();
  traces.shrink_to_fit();
  if (trace_output) {
    for (const TraceExt& t : exts) write_trace_text(t);
  }

  StatsRecParams params;
  params.caching_processes = std::move(caching_processes);
  params.num_incomplete_traces = num_incomplete;
  params.num_files = read.num_files;
  process_and_fix_traces(path_to_text(folder), std::move(exts), std::move(params),
                         call_chain_folder, output_ext);
  return folder;
}

}  // namespace vandrel
