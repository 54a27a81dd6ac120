// Where the spans of traces being added go in statistics records, found without the records'
// own hash maps. Those maps are node-based and spread over the heap, so one look-up through
// them misses the cache several times (bucket, node, the key's calls and their names), and
// every span looks up its operation and its chain in each record it goes into. The index
// numbers calls by their content and keeps, for every operation and chain met so far in a map,
// the value that stands for it, in flat tables that stay in the cache.
//
// It keeps pointers to the values in the maps. They stay valid because the maps are node-based
// and because the records are changed only by adding spans through this index while it is in
// use: its owner keeps it beside the records and clears it before they change in any other
// way or go.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "stats/call_chain/call.h"
#include "stats/call_chain/cchain_stats.h"
#include "stats/proc_oper_stats.h"

namespace vandrel {

class StatsIndex {
 public:
  // The number of a call: equal calls, and only they, have equal numbers.
  uint32_t call_number(const CallRef& call);
  // The number of a caching label: equal labels, and only they, have equal numbers ("" 0).
  uint32_t label_number(std::string_view label);

  // A chain key in numbers: the numbers of its calls top-most first, its label's number and
  // its leaf flag; with the hash of the key it stands for.
  struct ChainWords {
    uint64_t hash = 0;
    std::span<const uint32_t> words;
  };

  // The value of `chain` in `map`, or nullptr when the index has not met it there.
  CChainStatsValue* find(const CChainStatsMap& map, const ChainWords& chain) const;
  void insert(const CChainStatsMap& map, const ChainWords& chain, CChainStatsValue& value);

  // The value of the operation of call `call` in `map`, or nullptr when not met there.
  ProcOperStatsValue* find(const ProcOperStats& map, uint32_t call) const;
  void insert(const ProcOperStats& map, uint32_t call, ProcOperStatsValue& value);

  // Forgets every map and value, giving back the tables' memory (the call and label numbers
  // stay).
  void clear();

 private:
  struct CallSlot {
    uint64_t hash = 0;
    uint32_t number = 0;  // 0: empty; else the call's position in calls_ + 1
  };
  struct ChainSlot {
    uint64_t hash = 0;
    const CChainStatsMap* map = nullptr;  // nullptr: empty
    CChainStatsValue* value = nullptr;
    uint32_t words_at = 0;  // the chain's words in words_
    uint32_t num_words = 0;
  };
  struct OperationSlot {
    const ProcOperStats* map = nullptr;  // nullptr: empty
    uint32_t call = 0;
    ProcOperStatsValue* value = nullptr;
  };

  std::vector<Call> calls_;  // by number
  std::vector<CallSlot> call_slots_;
  std::unordered_map<std::string, uint32_t, TextHash, std::equal_to<>> labels_;
  std::vector<ChainSlot> chain_slots_;
  size_t num_chains_ = 0;
  std::vector<uint32_t> words_;
  std::vector<OperationSlot> operation_slots_;
  size_t num_operations_ = 0;
};

}  // namespace vandrel
