// The end-points of a run on the page: per end-point its facts from the pipeline (traces,
// incomplete traces, repaired chains), the duration of its root call (the time to respond of
// its traces) and the failure fractions of its root call's chain, and the call-chain trees
// that belong to it; the end-points table.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/file/html/chain_tree.h"
#include "stats/file/html/run_facts.h"
#include "stats/stats_rec.h"

namespace vandrel {

struct EndPointView {
  EndPointFacts facts;
  std::vector<std::string> root_calls;     // of its traces, distinct, in order of first sight
  std::vector<int64_t> time_to_respond;    // of its traces, microseconds
  uint64_t root_chain_calls = 0;           // calls of the chain rows of the root call alone
  int64_t root_not_http_ok = 0;            // ... with a not-OK status
  int64_t root_with_error_logs = 0;        // ... with an error log
  std::vector<const ChainNode*> tree;      // the top nodes of its rooted chains
  std::vector<const ChainNode*> unrooted;  // top nodes of chains left unrooted, by their roots
  std::string anchor;                      // "ep-3"
};

struct EndPointViews {
  std::vector<EndPointView> endpoints;  // most traces first
  // Trees that belong to no end-point (their first call is no end-point's root call and no
  // end-point lacks a single root call).
  std::vector<const ChainNode*> other_rooted;
  std::vector<const ChainNode*> other_unrooted;
};

// `forests` must outlive the views.
EndPointViews endpoint_views(const StatsRec& rec, const HtmlRunFacts& facts,
                             const ChainForests& forests);

// The end-points table (sortable), each row linking to the end-point's section.
std::string endpoints_table_html(const EndPointViews& views);

}  // namespace vandrel
