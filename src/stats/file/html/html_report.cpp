/*
 * Assembles the whole report as one string and writes it into the run's folder. The chain rows,
 * the forests, the end-point views and the colour scale are computed once, in that order, and
 * shared by the sections, which are then appended in the order of the navigation links. Text from
 * the data is escaped where it is appended, while markup made by the other modules goes in as it
 * is. Style and script are embedded in the page.
 */
#include "stats/file/html/html_report.h"

#include <fmt/format.h>

#include <filesystem>

#include "stats/file/html/chain_tree.h"
#include "stats/file/html/colours.h"
#include "stats/file/html/endpoints.h"
#include "stats/file/html/escape.h"
#include "stats/file/html/histogram.h"
#include "stats/file/html/icicle.h"
#include "stats/file/html/numbers.h"
#include "stats/file/html/operations.h"
#include "stats/file/html/page_assets.h"
#include "stats/file/html/service_map.h"
#include "stats/file/html/summary.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/time_stats.h"

namespace vandrel {
namespace {

// End-points whose sections start open (all of them up to this many).
constexpr size_t kOpenSections = 12;

// A node without rows has no duration to colour by, but its children may have one, so the walk
// continues below it.
void collect_colour_values(const ChainNode& n, std::vector<double>& out) {
  if (!n.rows.empty()) out.push_back(colour_value(n));
  for (const ChainNode& c : n.children) collect_colour_values(c, out);
}

// One scale over rooted and unrooted trees together, so that a colour means the same duration in
// every tree of the page and one legend serves them all.
DurationScale tree_scale(const ChainForests& forests) {
  std::vector<double> values;
  for (const auto& [text, forest] : forests.rooted) {
    for (const ChainNode& n : forest) collect_colour_values(n, values);
  }
  for (const auto& [text, forest] : forests.unrooted) {
    for (const ChainNode& n : forest) collect_colour_values(n, values);
  }
  return DurationScale::spanning(values);
}

std::string tree_html(const std::vector<const ChainNode*>& tops, const DurationScale& scale) {
  return "<div class=\"tree\">" + icicle_svg(tops, scale) + "</div>";
}

// The result is not escaped, since it is also compared as plain text; callers escape it when they
// write it out. The key is used only if the view has no root calls.
std::string endpoint_name(const EndPointView& v) {
  std::string out;
  for (size_t i = 0; i < v.root_calls.size(); ++i) {
    if (i > 0) out += ", ";
    out += v.root_calls[i];
  }
  return out.empty() ? v.facts.key : out;
}

// Appends one collapsible block. Its id is the anchor that the end-points table links to, so both
// must come from the same views.
void endpoint_section(std::string& out, const EndPointView& v, const DurationScale& scale,
                      bool open) {
  const std::string name = endpoint_name(v);
  out += fmt::format("<details class=\"endpoint\" id=\"{}\" data-endpoint=\"", v.anchor);
  append_escaped(out, name);
  // The leading quote closes the data-endpoint attribute begun above. The name could be written
  // inside it because the escaping covers quotes as well.
  out += fmt::format("\"{}><summary><bdi>", open ? " open" : "");
  append_escaped(out, name);
  out += fmt::format("</bdi><span class=\"count\">{} traces</span></summary>", v.facts.num_traces);
  out += fmt::format("<p class=\"note\">{} traces, {} incomplete, {} chains repaired",
                     v.facts.num_traces, v.facts.num_incomplete, v.facts.num_fixes);
  if (!v.time_to_respond.empty()) {
    FigureScratch scratch;
    // Missing when there are too few traces: with two of them the text shows the dashes for the
    // median and still gives a maximum.
    const std::optional<double> median = median_millis(v.time_to_respond, scratch);
    out += fmt::format("; root call median {}, max {} ms",
                       median ? exact_number(*median) + " ms" : "-- (fewer than three traces)",
                       exact_number(max_millis(v.time_to_respond)));
  }
  out += ".";
  // Matches only when this is the sole root call of the view; joined with others the name would
  // differ.
  const bool no_single_root = name == "_UNKNOWN_";
  if (no_single_root) {
    out +=
        " These traces have no single root span: their chains start at calls that are no "
        "end-point's root call.";
  }
  out += "</p>";
  if (v.tree.empty()) {
    // Three cases: traces without a single root and without unrooted chains are referred to the
    // other trees; if they do have unrooted chains nothing is said here, as those follow below;
    // any other end-point gets the plain note.
    out += no_single_root && v.unrooted.empty()
               ? "<p class=\"note tree-missing\">Its chains start at the root calls of other "
                 "end-points and are part of their trees.</p>"
           : no_single_root
               ? ""
               : "<p class=\"note tree-missing\">No rooted call chain starts at this root "
                 "call.</p>";
  } else {
    out += tree_html(v.tree, scale);
  }
  if (!v.unrooted.empty()) {
    out +=
        "<h4>Chains of its incomplete traces that stayed unrooted (top call: the highest span "
        "present)</h4>";
    out += tree_html(v.unrooted, scale);
  }
  out += "<h4>Time to respond of its traces (duration of the root span; log scale)</h4>";
  // Drawn even when there are no durations; the histogram then shows its axis without bars.
  out += histogram_svg(log_histogram(v.time_to_respond));
  out += "</details>\n";
}

// Inserts id, title and body unescaped, so the body must be finished markup. The ids are the
// targets of the navigation links and must match them.
void section(std::string& out, const char* id, const char* title, const std::string& body) {
  out += fmt::format("<section id=\"{}\"><h2>{}</h2>", id, title);
  out += body;
  out += "</section>\n";
}

}  // namespace

std::string render_html_report(const StatsRec& rec, const HtmlRunFacts& facts) {
  const std::vector<ChainRow> rows = sorted_chain_rows(rec);
  const ChainForests forests = build_chain_forests(rows);
  // The views keep pointers to nodes inside the forests, so the forests must stay alive and
  // unchanged until the page is finished.
  const EndPointViews views = endpoint_views(rec, facts, forests);
  const DurationScale scale = tree_scale(forests);

  std::string out;
  out += "<!DOCTYPE html>\n<html lang=\"en\"><head><meta charset=\"utf-8\">";
  // A policy given in a meta element governs only what comes after it, so it stands ahead of the
  // style and the script.
  out += "<meta http-equiv=\"Content-Security-Policy\" content=\"";
  out += page_content_security_policy();
  out += "\"><meta name=\"viewport\" content=\"width=device-width, initial-scale=1\">";
  out += "<title>vandrel report: ";
  append_escaped(out, facts.folder);
  out += "</title><style>";
  // Not escaped, because HTML does not decode character references inside style elements; the same
  // goes for the script at the end.
  out += page_style();
  out += "</style></head>\n<body>";
  out += page_svg_patterns();
  out += "<header><h1>vandrel report</h1><p><bdi>";
  append_escaped(out, facts.folder);
  out += "</bdi></p></header>\n";
  out +=
      "<nav><a href=\"#summary\">Summary</a><a href=\"#service-map\">Service map</a><a "
      "href=\"#end-points\">End-points</a><a href=\"#trees\">Call-chain trees</a><a "
      "href=\"#operations\">Process/operation table</a></nav>\n<main>\n";

  section(out, "summary", "Summary", summary_html(rec, facts.folder));
  section(out, "service-map", "Service map", service_map_html(rec, rows));
  section(out, "end-points", "End-points",
          "<p class=\"note\">Median and maximum: the duration of the root call (time to "
          "respond) of the end-point's traces. Failure fractions: of the calls of the root "
          "call's own chain. Click a column to sort.</p>" +
              endpoints_table_html(views));

  // Collected in a string of its own because section() takes its body whole.
  std::string trees =
      "<p class=\"note\">The call chains of each end-point as a tree: the top row is the root "
      "call, each row below the calls made from the call above. A box is as wide as its share "
      "of its caller's calls; where a call fans out into more calls than it received itself, "
      "the boxes under it are scaled to fit (the tooltip says so). Colour: median duration of "
      "the calls (their average where a path has fewer than three calls), logarithmic scale "
      "in ms. Hover a box for its figures.</p><div class=\"legend-row\">";
  trees += scale.legend_svg();
  trees += icicle_marks_legend_html();
  // The target is a selector for the class that the end-point sections and the block of other
  // trees give their details elements; renaming the class means changing it here too.
  trees +=
      "</div><p><button type=\"button\" data-fold=\"open\" data-target=\"details.endpoint\">Open "
      "all</button><button type=\"button\" data-fold=\"close\" "
      "data-target=\"details.endpoint\">Close all</button></p>";
  for (size_t i = 0; i < views.endpoints.size(); ++i) {
    // With 12 end-points or fewer all sections start open; with 30 only the first 12 do, which are
    // those with the most traces because the views are sorted.
    endpoint_section(trees, views.endpoints[i], scale,
                     views.endpoints.size() <= kOpenSections || i < kOpenSections);
  }
  // Left out entirely when each tree has found an end-point.
  if (!views.other_rooted.empty() || !views.other_unrooted.empty()) {
    trees +=
        "<details class=\"endpoint\" id=\"other-trees\"><summary>Chains of no "
        "end-point</summary>";
    if (!views.other_rooted.empty()) {
      trees += "<h4>Rooted chains that start at no end-point's root call</h4>";
      trees += tree_html(views.other_rooted, scale);
    }
    if (!views.other_unrooted.empty()) {
      trees += "<h4>Unrooted chains whose traces have no known end-point</h4>";
      trees += tree_html(views.other_unrooted, scale);
    }
    trees += "</details>";
  }
  section(out, "trees", "Call-chain trees", trees);
  section(out, "operations", "Process/operation table",
          "<p class=\"note\">As the process/operation table of the CSV report, rows by process "
          "and operation. Click a column to sort; open a row's latency histogram with "
          "<em>show</em>.</p>" +
              operations_table_html(rec));
  out +=
      "</main><footer>Written by vandrel 0.2.2 from the repaired run-wide statistics (the "
      "figures of Stats/cummulative_trace_stats.csv).</footer>\n<script>";
  // Placed at the end of the body, so the elements above are already parsed when the script runs.
  out += page_script();
  out += "</script></body></html>\n";
  return out;
}

void write_html_report(const StatsRec& rec, const HtmlRunFacts& facts) {
  const std::string path = path_to_text(std::filesystem::path(facts.folder) / "report.html");
  // The write returns an error only on failure; it is then reported through fatal with the path
  // and the error's description.
  if (auto err = write_string_to_file(path, render_html_report(rec, facts))) {
    fatal(fmt::format("Writing to file '{}' failed with error: {}", path, err->description()));
  }
}

}  // namespace vandrel
