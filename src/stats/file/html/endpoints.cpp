/*
 * Joins the pipeline's facts, the per-trace arrays of the record and the call-chain forests into
 * one view per end-point, and prints those views as a table. The text of a trace's root call is
 * the link: its cache key finds the facts, and the first calls of the trees are then looked up
 * among the root calls seen. Views are addressed by index while their vector grows, so sorting
 * comes after all lookups and the anchors are numbered after the sort.
 */
#include "stats/file/html/endpoints.h"

#include <fmt/format.h>

#include <algorithm>
#include <map>
#include <unordered_map>

#include "stats/call_chain/cchain_cache.h"
#include "stats/file/html/escape.h"
#include "stats/file/html/numbers.h"
#include "utils/time_stats.h"

namespace vandrel {
namespace {

// Compared with root calls as plain text. The end-point whose traces carry it takes the rooted
// trees whose first call is no root call. The report's end-point section tests for the same
// literal, so the two must change together.
constexpr std::string_view kNoSingleRoot = "_UNKNOWN_";

// The root call the unrooted spans of a tree most likely came from: the one with most calls
// over the rows of the tree (the repair's own choice, over the whole tree).
std::string likely_root(const ChainNode& top) {
  // The ordered map settles ties: only a strictly greater count replaces the best, so with A at 5
  // and B at 5 the result is A. Without any counts the result is empty.
  std::map<std::string, uint64_t> counts;
  std::vector<const ChainNode*> stack = {&top};
  while (!stack.empty()) {
    const ChainNode* n = stack.back();
    stack.pop_back();
    for (const ChainRow& row : n->rows) {
      for (const ExpectedRoot& r : row.value->expect_root.entries) counts[r.proc_oper] += r.count;
    }
    for (const ChainNode& c : n->children) stack.push_back(&c);
  }
  std::string best;
  uint64_t best_count = 0;
  for (const auto& [root, count] : counts) {
    if (count > best_count) {
      best = root;
      best_count = count;
    }
  }
  return best;
}

// Writes its arguments into the markup unescaped, so callers may pass only figures or plain text.
// The sort value goes to data-v, and the title is left out when it would repeat the text.
void add_td(std::string& out, const std::string& text, const std::string& sort_value,
            const std::string& exact = "") {
  out += "<td class=\"num\" data-v=\"" + sort_value + "\"";
  if (!exact.empty() && exact != text) out += " title=\"" + exact + "\"";
  out += ">" + text + "</td>";
}

}  // namespace

EndPointViews endpoint_views(const StatsRec& rec, const HtmlRunFacts& facts,
                             const ChainForests& forests) {
  EndPointViews views;
  std::unordered_map<std::string, size_t> by_key;
  for (const EndPointFacts& f : facts.endpoints) {
    // An index, not a pointer, since later insertions may move the views.
    by_key[f.key] = views.endpoints.size();
    EndPointView v;
    v.facts = f;
    views.endpoints.push_back(std::move(v));
  }
  std::unordered_map<std::string, size_t> by_root;
  // Runs parallel to views.endpoints and must grow with it. True marks a view made from the record
  // alone, whose traces are counted below; for the others the pipeline's own count stands.
  std::vector<bool> counted_here(views.endpoints.size(), false);
  for (size_t i = 0; i < rec.root_call.size(); ++i) {
    const std::string root(rec.root_call[i]);
    auto it = by_root.find(root);
    // The key is computed once per distinct root call. Several root calls can share a key; they
    // then feed one view, which lists each of them.
    if (it == by_root.end()) {
      const std::string key = CChainEndPointCache::str_to_cache_key(root);
      auto k = by_key.find(key);
      if (k == by_key.end()) {
        // A record without the pipeline's facts for this end-point: count from the record.
        k = by_key.emplace(key, views.endpoints.size()).first;
        EndPointView v;
        v.facts.key = key;
        views.endpoints.push_back(std::move(v));
        counted_here.push_back(true);
      }
      it = by_root.emplace(root, k->second).first;
      views.endpoints[k->second].root_calls.push_back(root);
    }
    EndPointView& v = views.endpoints[it->second];
    v.time_to_respond.push_back(rec.time_to_respond_micros[i]);
    if (counted_here[it->second]) ++v.facts.num_traces;
  }

  const auto no_single_root = by_root.find(std::string(kNoSingleRoot));
  for (const auto& [first_call, forest] : forests.rooted) {
    const auto it = by_root.find(first_call);
    for (const ChainNode& top : forest) {
      // The first match wins: the end-point with this root call, else the one without a single
      // root, else the list of trees without an end-point.
      if (it != by_root.end()) {
        EndPointView& v = views.endpoints[it->second];
        v.tree.push_back(&top);
        // Only the rows of the top node count, not those of its children, so the failure fractions
        // describe the root call itself.
        for (const ChainRow& row : top.rows) {
          v.root_chain_calls += row.value->count;
          v.root_not_http_ok += row.value->cc_not_http_ok;
          v.root_with_error_logs += row.value->cc_with_error_logs;
        }
      } else if (no_single_root != by_root.end()) {
        views.endpoints[no_single_root->second].tree.push_back(&top);
      } else {
        views.other_rooted.push_back(&top);
      }
    }
  }
  for (const auto& [first_call, forest] : forests.unrooted) {
    for (const ChainNode& top : forest) {
      // Decided for each top node, so trees filed under the same first call can go to different
      // end-points.
      const auto it = by_root.find(likely_root(top));
      if (it != by_root.end()) {
        views.endpoints[it->second].unrooted.push_back(&top);
      } else {
        views.other_unrooted.push_back(&top);
      }
    }
  }

  // This moves the views, so the indices in by_key and by_root no longer hold from here on. The
  // key breaks ties to keep the order stable between runs.
  std::sort(views.endpoints.begin(), views.endpoints.end(),
            [](const EndPointView& a, const EndPointView& b) {
              if (a.facts.num_traces != b.facts.num_traces) {
                return a.facts.num_traces > b.facts.num_traces;
              }
              return a.facts.key < b.facts.key;
            });
  for (size_t i = 0; i < views.endpoints.size(); ++i) {
    views.endpoints[i].anchor = fmt::format("ep-{}", i);
  }
  return views;
}

std::string endpoints_table_html(const EndPointViews& views) {
  std::string out =
      "<table class=\"sortable\" id=\"endpoints-table\"><thead><tr>"
      "<th>End-point (root call)</th><th>Traces</th><th>Incomplete</th><th>Repaired "
      "chains</th><th>Median ms</th><th>Max ms</th><th title=\"share of root calls with a "
      "not-OK HTTP status\">Not-OK HTTP</th><th title=\"share of root calls with an error "
      "log\">Error logs</th></tr></thead><tbody>\n";
  for (const EndPointView& v : views.endpoints) {
    out += "<tr><td><a href=\"#" + v.anchor + "\">";
    for (size_t i = 0; i < v.root_calls.size(); ++i) {
      if (i > 0) out += "<br>";
      out += "<bdi>" + escaped(v.root_calls[i]) + "</bdi>";
    }
    // Facts without a matching trace in the record leave no root call to show, so the key stands
    // in.
    if (v.root_calls.empty()) out += "<bdi>" + escaped(v.facts.key) + "</bdi>";
    out += "</a></td>";
    add_td(out, std::to_string(v.facts.num_traces), std::to_string(v.facts.num_traces));
    add_td(out, std::to_string(v.facts.num_incomplete), std::to_string(v.facts.num_incomplete));
    add_td(out, std::to_string(v.facts.num_fixes), std::to_string(v.facts.num_fixes));
    if (v.time_to_respond.empty()) {
      add_td(out, "--", "");
      add_td(out, "--", "");
    } else {
      FigureScratch scratch;
      const auto median = median_millis(v.time_to_respond, scratch);
      // The median can be missing although there are traces; its sort value is then empty while
      // the maximum still shows.
      add_td(out, exact_number(median), median ? exact_number(*median) : "");
      const double max = max_millis(v.time_to_respond);
      add_td(out, exact_number(max), exact_number(max));
    }
    // Without root chain calls the fractions have no denominator.
    if (v.root_chain_calls == 0) {
      add_td(out, "--", "");
      add_td(out, "--", "");
    } else {
      const double not_ok = fraction(v.root_not_http_ok, v.root_chain_calls);
      const double errors = fraction(v.root_with_error_logs, v.root_chain_calls);
      // Sorting uses the exact figure, so rows that round to the same short text still order
      // correctly.
      add_td(out, short_number(not_ok), exact_number(not_ok), exact_number(not_ok));
      add_td(out, short_number(errors), exact_number(errors), exact_number(errors));
    }
    out += "</tr>\n";
  }
  out += "</tbody></table>";
  return out;
}

}  // namespace vandrel
