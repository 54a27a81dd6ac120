// Statistics dumps beside each CSV file: pretty JSON or the compact binary encoding of the
// whole statistics record, chosen by the output extension.
#pragma once

#include <optional>
#include <string>
#include <string_view>

#include "stats/file/out_buffer.h"
#include "stats/stats_rec.h"
#include "utils/fs.h"

namespace vandrel {

// The dump's path: the CSV path with every ".csv" replaced by "." + output_ext.
std::string stats_file_path(std::string_view csv_path, std::string_view output_ext);

// Writes the dump of `rec` to stats_file_path (created or truncated) in one buffered pass;
// fatal error "Unknown output format: '{}'" for extensions other than json and bincode,
// "Failed to open file" when the file cannot be opened, and the format's own message when
// writing fails.
void write_stats(const std::string& csv_path, const StatsRec& rec, const std::string& output_ext);

// The pieces of write_stats, for a writer that formats the dump apart from writing it.
enum class DumpFormat { Json, Bincode };
// The format named by an output extension: json or bincode, nothing for any other.
std::optional<DumpFormat> dump_format(std::string_view output_ext);
// The dump file at `path`, created or truncated, opened for writing; fatal error when not.
int open_dump_file(const std::string& path);
// Writes the dump of `rec` into `out`, in one pass.
void write_dump(OutBuffer& out, const StatsRec& rec, DumpFormat format);
// The fatal error of a dump whose writing to `path` failed with `error`.
[[noreturn]] void fail_dump_write(DumpFormat format, const std::string& path, const IoError& error);

}  // namespace vandrel
