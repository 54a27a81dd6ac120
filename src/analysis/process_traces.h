// The statistics pipeline of a run: the run-wide statistics before and after the repair of
// unrooted call chains, one record per end-point, the call-chain files and the run summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "analysis/run_collector.h"
#include "stats/stats_rec.h"
#include "stats/traceext.h"

namespace vandrel {

// `run` holds the traces of the run as collected while reading (run_collector.h). `html`:
// also write the page "report.html" from the repaired run-wide record.
void process_and_fix_traces(const std::string& folder, CollectedRun run, StatsRecParams params,
                            const std::string& call_chain_folder, const std::string& output_ext,
                            bool html = false);

// Writes the record as CSV to `csv_path`, then its dump beside it.
void write_stats_files(const std::string& csv_path, const StatsRec& rec,
                       const std::string& output_ext);

}  // namespace vandrel
