/*
 * Counts the call-chain entries of a record process by process, and how many of them are not
 * rooted.
 */
#include "stats/stats_rec.h"

namespace vandrel {

std::pair<uint64_t, uint64_t> StatsRec::count_call_chains() const {
  uint64_t total = 0;
  uint64_t unrooted = 0;
  for (const auto& [name, s] : stats) {
    total += s.call_chain.size();
    for (const auto& [key, value] : s.call_chain) {
      if (!value.rooted) ++unrooted;
    }
  }
  return {total, unrooted};
}

}  // namespace vandrel
