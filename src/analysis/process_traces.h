// The statistics pipeline of a run: the run-wide statistics before and after the repair of
// unrooted call chains, one record per end-point, the call-chain files and the run summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/run_collector.h"
#include "stats/stats_rec.h"
#include "utils/report.h"

namespace vandrel {

// What the pipeline is given besides the collected traces.
struct PipelineInput {
  std::string folder;  // the analysed folder (absolute, canonical)
  std::vector<std::string> caching_processes;
  int32_t num_files_read = 0;
  std::string call_chain_folder;  // the -c value as typed
  std::string output_ext;         // the -o value as typed
  bool html = false;              // also write the page "report.html"
  unsigned threads = 1;           // 2 or more: CSV parts side by side, dumps on a thread
};

// `run` holds the traces of the run as collected while reading (run_collector.h).
void process_and_fix_traces(const PipelineInput& input, CollectedRun run, RunReport& report);

}  // namespace vandrel
