// Writing the files of a statistics record: its CSV report, then its dump beside it (json or
// bincode, stats/file/dump.h). With two threads the dump is formatted on a thread of its own
// while the CSV is formatted and written, and its blocks are written behind the CSV as they
// come; the files, the order they are made in, their bytes and every error are those of
// writing one after the other.
#pragma once

#include <cstddef>
#include <mutex>
#include <string>
#include <utility>
#include <vector>

#include "stats/file/dump.h"
#include "stats/stats_rec.h"

namespace vandrel {

class StatsFileWriter {
 public:
  // `threads`: 1 writes everything on the calling thread.
  StatsFileWriter(std::string output_ext, unsigned threads)
      : output_ext_(std::move(output_ext)), side_by_side_(threads >= 2) {}

  // Writes `rec` as CSV to `csv_path`, then its dump to the same path with the output
  // extension. Fatal errors as write_stats has them, after the CSV's own.
  void write(const std::string& csv_path, const StatsRec& rec);

 private:
  void write_csv(const std::string& csv_path, const StatsRec& rec);
  void append_csv_side_by_side(const StatsRec& rec);
  void write_side_by_side(const std::string& csv_path, const StatsRec& rec, DumpFormat format);

  // Blocks of the dump formatted ahead of the writing: enough to keep both threads busy,
  // few enough that the memory stays small.
  static constexpr size_t kBlocksAhead = 4;

  const std::string output_ext_;
  const bool side_by_side_;
  std::string csv_;          // one buffer for all reports of a run: they are large
  std::string chain_table_;  // the call-chain table, made beside the rest of a report
  // Blocks written out, for the next ones to be formatted into (their pages stay touched).
  std::mutex spare_mutex_;
  std::vector<std::string> spare_blocks_;
};

}  // namespace vandrel
