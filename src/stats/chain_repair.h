// Repair of the unrooted call chains of a statistics record, process by process, from the
// known chains of the end-points in the end-point cache.
#pragma once

#include <cstdint>

#include "stats/call_chain/cchain_cache.h"
#include "stats/stats_rec.h"
#include "utils/report.h"

namespace vandrel {

// Rebuilds the record's statistics with every repairable chain repaired; returns the number
// of chains fixed.
uint64_t repair_unrooted_chains(StatsRec& rec, CChainEndPointCache& cache, ReportSink& sink);

}  // namespace vandrel
