// Repair of unrooted call chains: the end-point an unrooted chain most likely belongs to is
// taken from its expected roots, and its known chains give the full chain.
#pragma once

#include <cstdint>
#include <string>
#include <unordered_map>

#include "stats/call_chain/cchain_cache.h"
#include "stats/operation_stats.h"

namespace vandrel {

using ProcessStatsMap = std::unordered_map<std::string, OperationStats>;

// Consumes the stats map of a record and returns the repaired one; `num_fixes` grows by
// one per repaired chain.
ProcessStatsMap fix_unrooted_chains(ProcessStatsMap stats, CChainEndPointCache& cache,
                                    uint64_t& num_fixes);

}  // namespace vandrel
