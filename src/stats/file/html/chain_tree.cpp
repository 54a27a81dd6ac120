/*
 * Merges call chains into trees that share common path prefixes. Rows are collected and sorted
 * first, then inserted one by one, and only then does a recursive pass compute the figures and
 * reorder siblings by weight. Insertion relies on key order, so that pass must not run before the
 * last row is in. Rows point into the record, which has to outlive the forests.
 */
#include "stats/file/html/chain_tree.h"

#include <algorithm>

namespace vandrel {
namespace {

std::string first_call_text(const ChainRow& row) {
  const Call& first = row.key->call_chain.front();
  return first.process + "/" + first.method;
}

// Adds a row to a forest whose rows so far came in key order: a path shares its nodes with
// the rows before it, and a new node always comes after its existing siblings.
void insert(std::vector<ChainNode>& forest, const ChainRow& row) {
  std::vector<ChainNode>* level = &forest;
  ChainNode* node = nullptr;
  for (const Call& call : row.key->call_chain) {
    // Comparing with the last sibling is enough for sorted rows: after A-B, the chain A-C reuses A
    // and appends C behind B. Unsorted rows would produce duplicate nodes.
    if (level->empty() || !(level->back().call == call)) {
      level->push_back(ChainNode{});
      level->back().call = call;
    }
    // Taken after the push_back, which may move the nodes of this level; later steps only grow
    // deeper levels, so the pointer stays valid.
    node = &level->back();
    level = &node->children;
  }
  // `node` is set only if the chain has a call, which holds because sorted_chain_rows drops empty
  // chains.
  node->rows.push_back(row);
  node->count += row.value->count;
  node->caching = node->caching || !row.key->caching_process.empty();
  node->revisit = node->revisit || !row.value->looped.empty();
  node->repaired = node->repaired || is_repaired(row);
}

// Several rows need their durations pooled, since a median cannot be derived from the medians of
// the parts.
DurationFigures merged_figures(const std::vector<ChainRow>& rows) {
  if (rows.size() == 1) return duration_figures(rows.front().value->times.durations());
  std::vector<int64_t> all;
  for (const ChainRow& row : rows) {
    row.value->times.for_each([&all](int64_t, int64_t duration) { all.push_back(duration); });
  }
  return duration_figures(all);
}

// Orders the children by weight, sets the figures and the sizes of the subtrees.
void finish(std::vector<ChainNode>& nodes) {
  for (ChainNode& n : nodes) {
    // Children go first, because the node's height, size and possibly its weight are built from
    // theirs.
    finish(n.children);
    if (!n.rows.empty()) n.figures = merged_figures(n.rows);
    n.subtree_nodes = 1;
    n.height = 1;
    uint64_t below = 0;
    for (const ChainNode& c : n.children) {
      n.subtree_nodes += c.subtree_nodes;
      n.height = std::max(n.height, c.height + 1);
      below += c.weight;
    }
    // A path without calls of its own and children weighing 3 and 5 weighs 8; one with 4 calls
    // weighs 4, whatever lies below.
    n.weight = n.count > 0 ? n.count : below;
  }
  // The stable sort keeps siblings of equal weight in key order.
  std::stable_sort(nodes.begin(), nodes.end(),
                   [](const ChainNode& a, const ChainNode& b) { return a.weight > b.weight; });
}

}  // namespace

std::vector<ChainRow> sorted_chain_rows(const StatsRec& rec) {
  std::vector<ChainRow> rows;
  for (const auto& [process, stats] : rec.stats) {
    for (const auto& [key, value] : stats.call_chain) {
      if (!key.call_chain.empty()) rows.push_back(ChainRow{&key, &value});
    }
  }
  std::sort(rows.begin(), rows.end(),
            [](const ChainRow& a, const ChainRow& b) { return *a.key < *b.key; });
  return rows;
}

bool is_repaired(const ChainRow& row) {
  return row.value->rooted && !row.value->expect_root.entries.empty();
}

ChainForests build_chain_forests(const std::vector<ChainRow>& sorted_rows) {
  ChainForests forests;
  for (const ChainRow& row : sorted_rows) {
    auto& groups = row.value->rooted ? forests.rooted : forests.unrooted;
    insert(groups[first_call_text(row)], row);
  }
  for (auto& [text, forest] : forests.rooted) finish(forest);
  for (auto& [text, forest] : forests.unrooted) finish(forest);
  return forests;
}

double colour_value(const ChainNode& node) {
  if (node.rows.empty()) return 0;
  return node.figures.median ? *node.figures.median : node.figures.avg;
}

}  // namespace vandrel
