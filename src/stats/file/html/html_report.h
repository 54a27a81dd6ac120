// The HTML page of a run ("report.html" beside "report.txt"): summary, service map, end-points,
// the call-chain tree and latency histogram of every end-point, and the process/operation
// table, all from the repaired run-wide statistics record. One self-contained file: inline
// style, inline SVG and one small script of its own; it loads nothing when opened. Its size
// follows the numbers of distinct chains and operations, not the number of traces.
#pragma once

#include <string>

#include "stats/file/html/run_facts.h"
#include "stats/stats_rec.h"

namespace vandrel {

std::string render_html_report(const StatsRec& rec, const HtmlRunFacts& facts);

// Writes the page to "report.html" in facts.folder; fatal error "Writing to file '{}' failed
// with error: {}" when that fails.
void write_html_report(const StatsRec& rec, const HtmlRunFacts& facts);

}  // namespace vandrel
