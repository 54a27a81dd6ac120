// The order of a large list of call-chain keys, found without comparing their texts over and
// over: every distinct call is ranked once, and keys compare as their sequences of ranks.
#pragma once

#include <cstdint>
#include <span>
#include <vector>

#include "stats/call_chain/call.h"

namespace vandrel {

// The positions of `keys` in ascending key order (operator<=> of CChainStatsKey), equal keys in
// the order they are given: what std::stable_sort of the keys themselves would give.
std::vector<uint32_t> stable_key_order(std::span<const CChainStatsKey* const> keys);

}  // namespace vandrel
