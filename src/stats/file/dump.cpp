/*
 * Turns one statistics record into a dump file: the extension picks the format, the path is
 * derived from the CSV path, and the chosen writer fills a buffer whose final flush decides
 * success or a fatal error.
 */
#include "stats/file/dump.h"

#include <fmt/format.h>

#include <utility>

#include "stats/file/dump_formats.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/out_buffer.h"

namespace vandrel {
namespace {

// Scans left to right and never rescans inserted text, so "a.csv.csv" with ".csv" to ".json" gives
// "a.json.json". `from` must not be empty, or `start` would never advance.
std::string replace_all(std::string_view text, std::string_view from, std::string_view to) {
  std::string out;
  out.reserve(text.size() + to.size());
  size_t start = 0;
  for (size_t hit = text.find(from); hit != std::string_view::npos; hit = text.find(from, start)) {
    out.append(text, start, hit - start);
    out.append(to);
    start = hit + from.size();
  }
  out.append(text, start);
  return out;
}

}  // namespace

std::string stats_file_path(std::string_view csv_path, std::string_view output_ext) {
  return replace_all(csv_path, ".csv", fmt::format(".{}", output_ext));
}

std::optional<DumpFormat> dump_format(std::string_view output_ext) {
  if (output_ext == "json") return DumpFormat::Json;
  if (output_ext == "bincode") return DumpFormat::Bincode;
  return std::nullopt;
}

void write_stats(const std::string& csv_path, const StatsRec& rec, const std::string& output_ext,
                 OutBuffer::Writer writer, OutBlocks* blocks) {
  // Settled before the file is opened, so an unknown extension creates or truncates nothing.
  const std::optional<DumpFormat> format = dump_format(output_ext);
  if (!format) fatal(fmt::format("Unknown output format: '{}'", output_ext));
  const std::string path = stats_file_path(csv_path, output_ext);
  IoError open_error;
  PendingFile file = open_output_file(path, open_error);
  if (file.fd() < 0) fatal("Failed to open file");
  OutBuffer out(std::move(file), writer, blocks);
  (*format == DumpFormat::Json ? write_json : write_bincode)(out, rec);
  // The format writers return nothing, so a failed write surfaces only here; the dump is not
  // complete until finish() has returned no error.
  if (const auto err = out.finish()) {
    if (*format == DumpFormat::Json) fatal("failed to Serialize !! " + err->description());
    fatal_lines({{"", fmt::format("Dump of data to file {} failed.", path)},
                 {"\t", "Error: " + err->description()}});
  }
}

}  // namespace vandrel
