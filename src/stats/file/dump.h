// Statistics dumps beside each CSV file: pretty JSON or the compact binary encoding of the
// whole statistics record, chosen by the output extension.
#pragma once

#include <string>

#include "stats/stats_rec.h"

namespace vandrel {

// Writes the dump of `rec` to the CSV path with ".csv" replaced by "." + output_ext; fatal
// error "Unknown output format: '{}'" for extensions other than json and bincode.
void write_stats(const std::string& csv_path, StatsRec&& rec, const std::string& output_ext);

}  // namespace vandrel
