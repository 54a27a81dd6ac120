// The summary of the page: the analysed folder and the run's totals from the repaired
// run-wide record (traces, files, end-points, incomplete traces and their share, call chains
// before and after the repair, the time range of the traces).
#pragma once

#include <string>

#include "stats/stats_rec.h"

namespace vandrel {

// Each figure carries data-figure="<name>" for machines reading the page.
std::string summary_html(const StatsRec& rec, const std::string& folder);

}  // namespace vandrel
