// The process/operation table of the page: per process/operation its calls, traces,
// durations, rate and failure fractions as in the CSV's process/operation table, sortable by
// every column, with the latency histogram of each row folded away until asked for.
#pragma once

#include <string>

#include "stats/stats_rec.h"

namespace vandrel {

// Rows by process, then operation (both bytewise).
std::string operations_table_html(const StatsRec& rec);

}  // namespace vandrel
