#include "stats/call_chain/key_order.h"

#include <algorithm>
#include <compare>
#include <numeric>
#include <unordered_map>

namespace vandrel {
namespace {

struct CallPtrHash {
  size_t operator()(const Call* call) const {
    return call_hash(call->process, call->method, call->call_direction);
  }
};
struct CallPtrEq {
  bool operator()(const Call* a, const Call* b) const { return *a == *b; }
};

}  // namespace

std::vector<uint32_t> stable_key_order(std::span<const CChainStatsKey* const> keys) {
  // The distinct calls, numbered as first seen, then ranked in call order. A run's chains
  // share most of their calls, so there are far fewer of them than calls in the keys.
  std::unordered_map<const Call*, uint32_t, CallPtrHash, CallPtrEq> numbers;
  std::vector<const Call*> distinct;
  std::vector<uint32_t> starts;  // of each key's calls in `ranks`, and one past the last
  std::vector<uint32_t> ranks;
  starts.reserve(keys.size() + 1);
  for (const CChainStatsKey* key : keys) {
    starts.push_back(static_cast<uint32_t>(ranks.size()));
    for (const Call& call : key->call_chain) {
      const auto [it, added] = numbers.try_emplace(&call, static_cast<uint32_t>(distinct.size()));
      if (added) distinct.push_back(&call);
      ranks.push_back(it->second);
    }
  }
  starts.push_back(static_cast<uint32_t>(ranks.size()));
  numbers = {};

  std::vector<uint32_t> by_call(distinct.size());
  std::iota(by_call.begin(), by_call.end(), 0U);
  std::sort(by_call.begin(), by_call.end(),
            [&](uint32_t a, uint32_t b) { return *distinct[a] < *distinct[b]; });
  std::vector<uint32_t> rank_of(distinct.size());
  for (uint32_t r = 0; r < by_call.size(); ++r) rank_of[by_call[r]] = r;
  for (uint32_t& r : ranks) r = rank_of[r];

  std::vector<uint32_t> order(keys.size());
  std::iota(order.begin(), order.end(), 0U);
  std::stable_sort(order.begin(), order.end(), [&](uint32_t a, uint32_t b) {
    const uint32_t* const pa = ranks.data() + starts[a];
    const uint32_t* const pb = ranks.data() + starts[b];
    const uint32_t* const ea = ranks.data() + starts[a + 1];
    const uint32_t* const eb = ranks.data() + starts[b + 1];
    const auto chains = std::lexicographical_compare_three_way(pa, ea, pb, eb);
    if (chains != 0) return chains < 0;
    const CChainStatsKey& ka = *keys[a];
    const CChainStatsKey& kb = *keys[b];
    if (auto c = ka.caching_process <=> kb.caching_process; c != 0) return c < 0;
    return ka.is_leaf < kb.is_leaf;
  });
  return order;
}

}  // namespace vandrel
