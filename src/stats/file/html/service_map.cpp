/*
 * Derives a graph of services from the call-chain rows and renders it through Graphviz.
 * service_edges folds the rows into one edge per pair of caller and callee, service_graph adds a
 * node for each process and styles both by failures and volume, and choose_layout picks the engine
 * by size. service_map_html runs these steps in turn and wraps the drawing with its notes and
 * legend. Node figures come from the process statistics, edge figures from the chains, so the two
 * count different things.
 */
#include "stats/file/html/service_map.h"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <map>
#include <set>

#include "stats/file/html/colours.h"
#include "stats/file/html/escape.h"
#include "stats/file/html/numbers.h"

namespace vandrel {
namespace {

struct ProcessFigures {
  uint64_t calls = 0;
  int64_t not_http_ok = 0;
  int64_t with_error_logs = 0;
};

// Sums over the operations of a process, so that fractions are taken on totals and busy operations
// weigh more than rare ones.
ProcessFigures process_figures(const OperationStats& stats) {
  ProcessFigures f;
  for (const auto& [operation, value] : stats.method) {
    f.calls += value.count;
    f.not_http_ok += value.num_not_http_ok;
    f.with_error_logs += value.num_with_error_logs;
  }
  return f;
}

double worse_fraction(int64_t not_ok, int64_t errors, uint64_t calls) {
  // A process known only from an edge has no calls of its own; returning 0 avoids 0/0 and puts it
  // in the class for no failures.
  if (calls == 0) return 0;
  return std::max(fraction(not_ok, calls), fraction(errors, calls));
}

// A drawing up to half as wide again as the page is shrunk to fit it (Graphviz gives the size
// in points); a wider one keeps its size and scrolls, so that its labels stay readable.
std::string fitted(std::string svg) {
  constexpr double kMaxShrunkWidthPx = 1800;
  const size_t attr = svg.find(" width=\"");
  if (attr == std::string::npos) return svg;
  // Skips the 8 characters of the attribute's opening; atof stops at the unit. At 4/3 pixels to
  // the point the limit is 1350pt: a drawing of 1200pt (1600px) is shrunk, one of 1500pt (2000px)
  // scrolls.
  const double width_pt = std::atof(svg.c_str() + attr + 8);
  if (width_pt * 4 / 3 <= kMaxShrunkWidthPx) {
    svg.insert(attr, " style=\"max-width:100%;height:auto\"");
  }
  return svg;
}

// The time dot takes grows steeply with the edges and their labels (dense graphs of a few
// hundred edges take minutes): up to kSmallMap edges it runs as it is, up to kMediumMap with
// fewer rounds of crossing reduction; larger maps are laid out by sfdp (force-directed, well
// under a second for thousands of edges) with the edges' figures in their tooltips only.
constexpr size_t kSmallMap = 60;
// The limit on nodes applies as well: 120 edges among 110 nodes already go to sfdp.
constexpr size_t kMediumMap = 150;

void choose_layout(GraphModel& graph) {
  if (graph.edges.size() <= kSmallMap) return;
  if (graph.edges.size() <= kMediumMap && graph.nodes.size() <= 100) {
    graph.attributes = {{"mclimit", "0.05"}, {"nslimit", "1"}, {"nslimit1", "1"}};
    return;
  }
  graph.engine = "sfdp";
  // Edges are drawn first so that nodes lie over them, and prism moves overlapping nodes apart.
  graph.attributes = {{"outputorder", "edgesfirst"}, {"overlap", "prism"}};
  for (GraphEdge& e : graph.edges) e.label_html.clear();
}

}  // namespace

// A row counts only for the last step of its chain. A chain A, B, C with 5 calls adds 5 to the
// edge from B to C; the calls from A to B come from the row whose chain ends at B. Adding the
// earlier steps too would count calls twice.
std::vector<ServiceEdge> service_edges(const std::vector<ChainRow>& rows) {
  std::map<std::pair<std::string, std::string>, ServiceEdge> edges;
  for (const ChainRow& row : rows) {
    const CallChain& chain = row.key->call_chain;
    // A chain of one call has no caller, and calls within one process would be loops on the map.
    if (chain.size() < 2) continue;
    const std::string& caller = chain[chain.size() - 2].process;
    const std::string& callee = chain.back().process;
    if (caller == callee) continue;
    ServiceEdge& e = edges[{caller, callee}];
    // A count of 0 marks an entry that the map has just created.
    if (e.count == 0) {
      e.caller = caller;
      e.callee = callee;
    }
    const CChainStatsValue& v = *row.value;
    e.count += v.count;
    // All durations are collected because a median cannot be worked out from the medians of the
    // rows.
    v.times.for_each([&e](int64_t, int64_t duration) { e.duration_micros.push_back(duration); });
    e.not_http_ok += v.cc_not_http_ok;
    e.with_error_logs += v.cc_with_error_logs;
  }
  std::vector<ServiceEdge> out;
  out.reserve(edges.size());
  // The map yields the edges ordered by caller, then callee, so the same record gives the same
  // graph.
  for (auto& [names, edge] : edges) out.push_back(std::move(edge));
  return out;
}

GraphModel service_graph(const StatsRec& rec, const std::vector<ServiceEdge>& edges) {
  // Takes the names from both sources, so that index.at() below finds both ends of every edge,
  // even for a process without statistics. The sorted set also fixes the numbering of the nodes.
  std::set<std::string> names;
  for (const auto& [process, stats] : rec.stats) names.insert(process);
  for (const ServiceEdge& e : edges) {
    names.insert(e.caller);
    names.insert(e.callee);
  }
  GraphModel graph;
  std::map<std::string, size_t, std::less<>> index;
  for (const std::string& name : names) {
    // Taken before the node is appended, so it is the position the node will have; the id "svc0",
    // "svc1" uses the same number.
    index[name] = graph.nodes.size();
    const auto it = rec.stats.find(name);
    const ProcessFigures f = it != rec.stats.end() ? process_figures(it->second) : ProcessFigures{};
    const bool caching = std::find(rec.caching_processes.begin(), rec.caching_processes.end(),
                                   name) != rec.caching_processes.end();
    const int cls = failure_class(worse_fraction(f.not_http_ok, f.with_error_logs, f.calls));
    GraphNode node;
    node.id = fmt::format("svc{}", graph.nodes.size());
    node.label_html = "<B>" + escaped(name) + "</B><BR/>" +
                      fmt::format("{} call{}", f.calls, f.calls == 1 ? "" : "s");
    if (caching) node.label_html += "<BR/><I>caching</I>";
    node.tooltip = escaped(name);
    if (it != rec.stats.end()) {
      const OperationStats& s = it->second;
      node.tooltip += fmt::format(
          "\n{} calls: {} received, {} outbound, {} unknown direction; in {} traces", f.calls,
          s.num_received_calls, s.num_outbound_calls, s.num_unknown_calls, s.num_traces);
      node.tooltip += fmt::format("\nown spans with not-OK HTTP {}, with error logs {}",
                                  short_number(fraction(f.not_http_ok, f.calls)),
                                  short_number(fraction(f.with_error_logs, f.calls)));
    }
    if (caching) node.tooltip += "\ncaching process";
    node.fill = failure_fill(cls);
    // Services in class 0 get a neutral outline instead of the failure colour.
    node.stroke = cls == 0 ? "#495057" : failure_stroke(cls);
    node.cylinder = caching;
    graph.nodes.push_back(std::move(node));
  }
  for (const ServiceEdge& e : edges) {
    const DurationFigures f = duration_figures(e.duration_micros);
    const int cls = failure_class(worse_fraction(e.not_http_ok, e.with_error_logs, e.count));
    GraphEdge edge;
    edge.from = index.at(e.caller);
    edge.to = index.at(e.callee);
    edge.label_html = fmt::format("{} call{}<BR/>median {}", e.count, e.count == 1 ? "" : "s",
                                  f.median ? exact_number(*f.median) + " ms" : "--");
    edge.tooltip = escaped(e.caller) + " \xE2\x86\x92 " + escaped(e.callee);
    edge.tooltip += fmt::format(
        "\n{} calls; min / median / avg / max ms: {} / {} / {} / {}\nchains with not-OK HTTP "
        "{}, with error logs {}",
        e.count, exact_number(f.min), exact_number(f.median), short_number(f.avg),
        exact_number(f.max), short_number(fraction(e.not_http_ok, e.count)),
        short_number(fraction(e.with_error_logs, e.count)));
    edge.colour = failure_stroke(cls);
    // Width grows with the logarithm of the calls: 1 call gives 1, 100 give 3, and from 1000 on it
    // stays at 4.
    edge.pen_width = 1 + std::min(3.0, std::log10(static_cast<double>(e.count)));
    graph.edges.push_back(std::move(edge));
  }
  // Has to come last, since it decides by the final numbers of nodes and edges and may clear the
  // labels set above.
  choose_layout(graph);
  return graph;
}

std::string service_map_html(const StatsRec& rec, const std::vector<ChainRow>& rows) {
  const std::vector<ServiceEdge> edges = service_edges(rows);
  const GraphModel graph = service_graph(rec, edges);
  std::string out =
      "<p class=\"note\">An arrow from one service to another for calls of the first answered "
      "by the second, with the number of those calls and their median duration. Services are "
      "filled by the share of their own spans with a not-OK HTTP status or an error log (the "
      "larger); arrows are coloured by the share of their calls whose chain carries a failure. "
      "Caching services are cylinders. Hover for the figures.</p>";
  out += failure_legend_html();
  if (graph.engine != "dot") {
    out += fmt::format(
        "<p class=\"note\">With {} arrows between {} services the map is laid out by force "
        "(sfdp) and its arrows carry their figures in their tooltips.</p>",
        graph.edges.size(), graph.nodes.size());
  }
  const std::optional<std::string> svg = render_graph_svg(graph);
  // A failed layout costs only the drawing; the rest of the section is still returned, with a note
  // in its place.
  if (svg) {
    out += "<div class=\"map\">" + fitted(*svg) + "</div>";
  } else {
    out += "<p class=\"note\">Graphviz could not lay out the service map.</p>";
  }
  return out;
}

}  // namespace vandrel
