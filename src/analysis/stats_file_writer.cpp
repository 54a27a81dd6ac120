#include "analysis/stats_file_writer.h"

#include <fmt/format.h>

#include "stats/file/dump.h"
#include "utils/fatal.h"
#include "utils/fs.h"
#include "utils/out_buffer.h"

namespace vandrel {
namespace {

// Below this many spans a record's report and dump take well under a millisecond each, less
// than starting a thread and meeting it again.
constexpr uint64_t kSpansForTwoThreads = 4096;

}  // namespace

StatsFileWriter::~StatsFileWriter() {
  if (dump_.joinable()) dump_.join();
}

void StatsFileWriter::make_csv(const StatsRec& rec, OperationsTable operations) {
  csv_.clear();
  tables_.clear();
  // Where the process/operation table is made, if it is.
  std::string* made = operations == OperationsTable::Make          ? &operations_
                      : operations == OperationsTable::MakeAndKeep ? &kept_operations_
                                                                   : nullptr;
  if (made != nullptr) made->clear();
  operations_part_ = made != nullptr ? made : &kept_operations_;
  if (on_two_threads(rec)) {
    make_csv_side_by_side(rec, made);
  } else {
    rec.append_csv_traces(csv_);
    if (made != nullptr) rec.append_csv_operations(*made);
    rec.append_csv_call_chains(tables_);
  }
}

// The call-chain table is made into `tables_` on a thread of its own while the trace
// block, the process table and the process/operation table (when it is made) are made here
// (the call-chain table takes about as long as the rest). Should both fail, the error of the
// first part is the one raised, as when one thread makes the report from its start.
void StatsFileWriter::make_csv_side_by_side(const StatsRec& rec, std::string* operations) {
  std::exception_ptr tables_error;
  std::thread tables([&] {
    try {
      rec.append_csv_call_chains(tables_);
    } catch (...) {
      tables_error = std::current_exception();
    }
  });
  csv_.reserve(rec.csv_traces_size_hint());
  try {
    rec.append_csv_traces(csv_);
    if (operations != nullptr) rec.append_csv_operations(*operations);
  } catch (...) {
    tables.join();
    throw;
  }
  tables.join();
  if (tables_error) std::rethrow_exception(tables_error);
}

//   calling thread:  CSV file  -> (its next record)         -> settle: join, raise the error
//   dump thread:                 dump file (write_stats)   ->|
//
// The dump file is opened only after the CSV file was written, as when one thread does both.
void StatsFileWriter::write(const std::string& csv_path, const StatsRec& rec) {
  const bool two_threads = on_two_threads(rec);
  const OutBuffer::Writer writer =
      two_threads ? OutBuffer::Writer::Thread : OutBuffer::Writer::Caller;
  std::vector<std::string_view> parts = {csv_, *operations_part_};
  parts.insert(parts.end(), tables_.begin(), tables_.end());
  const std::optional<IoError> err = write_output_file(csv_path, parts, writer, &csv_blocks_);
  tables_.clear();
  if (err) {
    fatal(fmt::format("Writing to file '{}' failed with error: {}", csv_path, err->description()));
  }
  if (!two_threads || !dump_format(output_ext_)) {
    write_stats(csv_path, rec, output_ext_, writer, &dump_blocks_);
    return;
  }
  dump_error_ = nullptr;
  dump_ = std::thread([this, csv_path, &rec, writer] {
    try {
      write_stats(csv_path, rec, output_ext_, writer, &dump_blocks_);
    } catch (...) {
      dump_error_ = std::current_exception();
    }
  });
}

bool StatsFileWriter::on_two_threads(const StatsRec& rec) const {
  if (!side_by_side_) return false;
  uint64_t spans = 0;
  for (const uint64_t n : rec.num_spans) {
    spans += n;
    if (spans >= kSpansForTwoThreads) return true;
  }
  return false;
}

void StatsFileWriter::settle() {
  if (!dump_.joinable()) return;
  dump_.join();
  if (std::exception_ptr error = std::exchange(dump_error_, nullptr)) {
    std::rethrow_exception(error);
  }
}

}  // namespace vandrel
