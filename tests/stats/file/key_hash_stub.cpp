// Temporary stand-in until the call-chain key module lands on this branch.
#include <functional>

#include "stats/call_chain/call.h"

namespace vandrel {
size_t CChainStatsKeyHash::operator()(const CChainStatsKey& key) const {
  size_t h = std::hash<std::string>()(key.caching_process) ^ key.is_leaf;
  for (const Call& c : key.call_chain) h = h * 31 + std::hash<std::string>()(c.process);
  return h;
}
}  // namespace vandrel
