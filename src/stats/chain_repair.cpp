/*
 * Repairs a record's chains one process at a time, moving each entry through a second map and
 * summing the fixes.
 */
#include "stats/chain_repair.h"

#include "stats/call_chain/expected_roots.h"

namespace vandrel {

uint64_t repair_unrooted_chains(StatsRec& rec, CChainEndPointCache& cache, ReportSink& sink) {
  uint64_t num_fixes = 0;
  ProcessStatsMap fixed;
  fixed.reserve(rec.stats.size());
  while (!rec.stats.empty()) {
    // Extraction hands over the entry without copying its key or statistics.
    auto node = rec.stats.extract(rec.stats.begin());
    repair_process_chains(node.key(), node.mapped().call_chain, cache, num_fixes, sink);
    fixed.insert(std::move(node));
  }
  rec.stats = std::move(fixed);
  return num_fixes;
}

}  // namespace vandrel
