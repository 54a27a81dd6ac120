// The service map: one node per process of a statistics record and one edge for each pair of
// processes where a call of the one is answered by the other (the last two calls of a call
// chain), with the edge's calls and median duration; coloured by failure fractions, caching
// processes drawn as cylinders. Laid out by Graphviz.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "stats/file/html/chain_tree.h"
#include "stats/file/html/graphviz_svg.h"
#include "stats/stats_rec.h"

namespace vandrel {

struct ServiceEdge {
  std::string caller;
  std::string callee;
  uint64_t count = 0;
  std::vector<int64_t> duration_micros;  // of the answering calls
  int64_t not_http_ok = 0;               // answering calls whose chain has a not-OK status
  int64_t with_error_logs = 0;           // ... an error log
};

// The edges of the record's call chains, ordered by caller and callee.
std::vector<ServiceEdge> service_edges(const std::vector<ChainRow>& rows);

// The graph to draw: nodes for the processes (sorted by name), the edges above.
GraphModel service_graph(const StatsRec& rec, const std::vector<ServiceEdge>& edges);

// The section's content: the drawing and its legend, or a note when Graphviz failed.
std::string service_map_html(const StatsRec& rec, const std::vector<ChainRow>& rows);

}  // namespace vandrel
