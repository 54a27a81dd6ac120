// The statistics pipeline of a run: the run-wide statistics before and after the repair of
// unrooted call chains, one record per end-point, the call-chain files and the run summary.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/stats_rec.h"
#include "stats/traceext.h"

namespace vandrel {

void process_and_fix_traces(const std::string& folder, std::vector<TraceExt> traces,
                            StatsRecParams params, const std::string& call_chain_folder,
                            const std::string& output_ext);

StatsRec build_stats(const std::vector<TraceExt>& traces, const StatsRecParams& params);

// Writes the record as CSV to `csv_path`, then its dump beside it.
void write_stats_files(const std::string& csv_path, const StatsRec& rec,
                       const std::string& output_ext);

// Number of distinct source files among the traces.
uint64_t count_source_files(const std::vector<TraceExt>& traces);

}  // namespace vandrel
