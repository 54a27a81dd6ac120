// Statistics dumps beside each CSV file: pretty JSON or the compact binary encoding of the
// whole statistics record, chosen by the output extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stats/stats_rec.h"
#include "utils/out_buffer.h"

namespace vandrel {

// The dump's path: the CSV path with every ".csv" replaced by "." + output_ext.
std::string stats_file_path(std::string_view csv_path, std::string_view output_ext);

// Writes the dump of `rec` to stats_file_path (created or truncated) in one buffered pass, its
// blocks (those of `blocks` when given) written by `writer`; fatal error "Unknown output format:
// '{}'" for extensions other than json and bincode, "Failed to open file" when the file cannot be
// opened, and the format's own message when writing fails.
void write_stats(const std::string& csv_path, const StatsRec& rec, const std::string& output_ext,
                 OutBuffer::Writer writer = OutBuffer::Writer::Caller, OutBlocks* blocks = nullptr);

enum class DumpFormat { Json, Bincode };
// The format named by an output extension: json or bincode, nothing for any other.
std::optional<DumpFormat> dump_format(std::string_view output_ext);

}  // namespace vandrel
