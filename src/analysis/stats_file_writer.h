// Writing the files of a statistics record: its CSV report, then its dump beside it (json or
// bincode, stats/file/dump.h). With two threads the report of a large record is made in two
// parts side by side, and its dump is written on a thread of its own after the CSV file, while
// the caller goes on with its next record; the caller settles the dump before anything it does
// could be seen, so the files, the order they are made in, their bytes and every error are
// those of writing one after the other. A small record (a run may have tens of thousands of
// end-points) is written on the calling thread alone: a thread would cost more than it saves.
#pragma once

#include <exception>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "stats/stats_rec.h"
#include "utils/out_buffer.h"

namespace vandrel {

class StatsFileWriter {
 public:
  // `threads`: 1 writes everything on the calling thread.
  StatsFileWriter(std::string output_ext, unsigned threads)
      : output_ext_(std::move(output_ext)), side_by_side_(threads >= 2) {}
  // Waits for a dump still being written; its error is dropped (the run is failing already).
  ~StatsFileWriter();
  StatsFileWriter(const StatsFileWriter&) = delete;
  StatsFileWriter& operator=(const StatsFileWriter&) = delete;

  // What becomes of the process/operation table of a report. A record repaired after it was
  // written has the same table when its trace and file counts are the same (the repair
  // changes call chains only), so the run-wide record's table is made once for both reports.
  enum class OperationsTable {
    Make,
    MakeAndKeep,  // made, and kept for a later report
    Kept,         // the one kept
  };
  // Makes the CSV report of `rec`, to be written by `write`. It only reads: it may run while
  // the dump of the record before is still being written.
  void make_csv(const StatsRec& rec, OperationsTable operations = OperationsTable::Make);
  // Writes the report made last to `csv_path` (fatal error when that fails), then the dump
  // of `rec` to the same path with the output extension. Call after `settle`. With two
  // threads the dump may still be being written on return: `rec` must then stay alive and
  // unchanged until the next `settle`.
  void write(const std::string& csv_path, const StatsRec& rec);
  // Waits until the dump being written, if any, is written; raises its fatal error.
  void settle();
  // Whether a dump may still be being written.
  bool unsettled() const { return dump_.joinable(); }

 private:
  void make_csv_side_by_side(const StatsRec& rec, std::string* operations);
  // Whether `rec` is large enough for a second thread, for its report or its dump.
  bool on_two_threads(const StatsRec& rec) const;

  const std::string output_ext_;
  const bool side_by_side_;
  // One set of buffers for all reports of a run (they are large), one per part of a report:
  // the trace block and the process table, the process/operation table (or the one kept, to
  // which `operations_part_` then points), the call-chain table (in blocks, freed once
  // written: a run-wide one is the largest part by far).
  std::string csv_;
  std::string operations_;
  std::string kept_operations_;
  const std::string* operations_part_ = &operations_;
  std::vector<std::string> tables_;
  // The write buffers' blocks, kept from file to file: those of the CSV files, those of the
  // dumps (the dump thread's while it runs).
  OutBlocks csv_blocks_;
  OutBlocks dump_blocks_;
  std::thread dump_;
  std::exception_ptr dump_error_;
};

}  // namespace vandrel
