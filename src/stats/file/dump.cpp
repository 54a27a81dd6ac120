#include "stats/file/dump.h"

#include <fcntl.h>
#include <fmt/format.h>

#include "stats/file/bincode.h"
#include "stats/file/json.h"
#include "stats/file/operation_stats_json.h"
#include "stats/file/out_buffer.h"
#include "utils/fatal.h"
#include "utils/fs.h"

namespace vandrel {
namespace {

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

namespace {

template <typename Rec>
void write_dump(const std::string& csv_path, const Rec& rec, const std::string& output_ext) {
  const bool json = output_ext == "json";
  const std::string path = stats_file_path(csv_path, output_ext);
  IoError error;
  const int fd = open_descriptor(path, O_WRONLY | O_CREAT | O_TRUNC, error);
  if (fd < 0) fatal("Failed to open file");
  OutBuffer out(fd);
  if (json) {
    write_json(out, rec);
    if (auto err = out.finish())
      fatal(fmt::format("failed to Serialize !! {}", err->description()));
  } else {
    write_bincode(out, rec);
    if (auto err = out.finish()) {
      fatal(fmt::format("Dump of data to file {} failed.\n\tError: {}", path, err->description()));
    }
  }
}

void check_output_ext(const std::string& output_ext) {
  if (output_ext != "json" && output_ext != "bincode") {
    fatal(fmt::format("Unknown output format: '{}'", output_ext));
  }
}

}  // namespace

void write_stats(const std::string& csv_path, StatsRec&& rec, const std::string& output_ext) {
  check_output_ext(output_ext);
  write_dump(csv_path, StatsRecJson::from(std::move(rec)), output_ext);
}

void write_stats(const std::string& csv_path, const StatsRec& rec, const std::string& output_ext) {
  check_output_ext(output_ext);
  write_dump(csv_path, rec, output_ext);
}

}  // namespace vandrel
