// Call-chain trees: the call-chain statistics of a record grouped by the call they start with
// (the end-point of a rooted chain), each group merged into a tree with one node per distinct
// call path. A node holds the rows of the call-chain table whose chain ends there (a path can
// have a row as leaf and one as not leaf, or rows with different caching labels).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "stats/call_chain/call.h"
#include "stats/call_chain/cchain_stats.h"
#include "stats/file/html/numbers.h"
#include "stats/stats_rec.h"

namespace vandrel {

struct ChainRow {
  const CChainStatsKey* key = nullptr;
  const CChainStatsValue* value = nullptr;
};

struct ChainNode {
  Call call;
  std::vector<ChainRow> rows;  // in key order
  std::vector<ChainNode> children;
  uint64_t count = 0;     // calls of the rows
  bool caching = false;   // a row's chain passes a caching process
  bool revisit = false;   // a row's chain revisits a process
  bool repaired = false;  // a row holds calls of repaired (formerly unrooted) chains
  // What the width of the node's box stands for: `count`, or for a path without a row of its
  // own the weights of its children together.
  uint64_t weight = 0;
  // The durations of all rows together (count 0 and no figures for a path without a row).
  DurationFigures figures;
  uint64_t subtree_nodes = 1;
  size_t height = 1;  // levels of the subtree, this node's included
};

// The rows of all chains of a record, in key order (the order of the CSV's call-chain table).
std::vector<ChainRow> sorted_chain_rows(const StatsRec& rec);

// Whether a row holds calls of chains the repair completed: rooted, but with root calls of
// unrooted spans (the repair keeps those when it gives the chain its full path).
bool is_repaired(const ChainRow& row);

// The trees of the rows, one group per first call text ("process/method", the End_point
// column), rooted and unrooted rows apart. Within a tree the children of a node come by
// weight, most first.
struct ChainForests {
  std::map<std::string, std::vector<ChainNode>> rooted;
  std::map<std::string, std::vector<ChainNode>> unrooted;
};
ChainForests build_chain_forests(const std::vector<ChainRow>& sorted_rows);

// The duration (ms) a node's colour stands for: the median of its calls, or their average
// when there are fewer than three; 0 for a path without a row.
double colour_value(const ChainNode& node);

}  // namespace vandrel
