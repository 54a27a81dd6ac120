// Statistics dumps beside each CSV file: pretty JSON or the compact binary encoding of the
// whole statistics record, chosen by the output extension.
#pragma once

#include <string>
#include <string_view>

#include "stats/stats_rec.h"

namespace vandrel {

// The dump's path: the CSV path with every ".csv" replaced by "." + output_ext.
std::string stats_file_path(std::string_view csv_path, std::string_view output_ext);

// Writes the dump of `rec` (taken over) to stats_file_path; fatal error "Unknown output
// format: '{}'" for extensions other than json and bincode.

void write_stats(const std::string& csv_path, StatsRec&& rec, const std::string& output_ext);
// The same file, written from a record that stays with the caller.
void write_stats(const std::string& csv_path, const StatsRec& rec, const std::string& output_ext);

}  // namespace vandrel
