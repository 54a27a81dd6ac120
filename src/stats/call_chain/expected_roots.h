// Repair of unrooted call chains: the end-point an unrooted chain most likely belongs to is
// taken from its expected roots, and its known chains give the full chain.
#pragma once

#include <cstdint>
#include <string_view>

#include "stats/call_chain/cchain_cache.h"
#include "stats/call_chain/cchain_stats.h"
#include "utils/report.h"

namespace vandrel {

// Replaces the chain of an unrooted key by the one known full chain of the end-point that
// ends with it; true when replaced. More than two matches are reported (Details) to `sink`.
bool remap_call_chain(CChainStatsKey& key, const EndPointCChains& known, ReportSink& sink);

// Repairs the unrooted chains of one process in place: each is remapped onto a known chain
// of its most likely end-point and folded into the entry of that chain when there is one.
// `num_fixes` grows by one per repaired chain.
void repair_process_chains(std::string_view process, CChainStatsMap& chains,
                           CChainEndPointCache& cache, uint64_t& num_fixes, ReportSink& sink);

}  // namespace vandrel
