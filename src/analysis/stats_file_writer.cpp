#include "analysis/stats_file_writer.h"

#include <fmt/format.h>
#include <unistd.h>

#include <cerrno>
#include <exception>
#include <optional>
#include <thread>

#include "stats/file/out_buffer.h"
#include "utils/bounded_queue.h"
#include "utils/fatal.h"
#include "utils/fs.h"

namespace vandrel {
namespace {

// Thrown inside the formatting thread when the writing no longer takes blocks.
struct Stopped {};

}  // namespace

void StatsFileWriter::write(const std::string& csv_path, const StatsRec& rec) {
  const std::optional<DumpFormat> format = dump_format(output_ext_);
  if (side_by_side_ && format) {
    write_side_by_side(csv_path, rec, *format);
    return;
  }
  write_csv(csv_path, rec);
  write_stats(csv_path, rec, output_ext_);
}

void StatsFileWriter::write_csv(const std::string& csv_path, const StatsRec& rec) {
  csv_.clear();
  if (side_by_side_) {
    append_csv_side_by_side(rec);
  } else {
    rec.append_csv(csv_);
  }
  if (auto err = write_string_to_file(csv_path, csv_)) {
    fatal(fmt::format("Writing to file '{}' failed with error: {}", csv_path, err->description()));
  }
}

// The call-chain table is made on a thread of its own while the rest of the report is made
// here. Should both fail, the error of the part before the table is the one raised, as when
// one thread makes the report from its start.
void StatsFileWriter::append_csv_side_by_side(const StatsRec& rec) {
  chain_table_.clear();
  std::exception_ptr chains_error;
  std::thread chains([&] {
    try {
      rec.append_csv_call_chains(chain_table_);
    } catch (...) {
      chains_error = std::current_exception();
    }
  });
  try {
    rec.append_csv_head(csv_);
  } catch (...) {
    chains.join();
    throw;
  }
  chains.join();
  if (chains_error) std::rethrow_exception(chains_error);
  csv_ += chain_table_;
}

// Two stages over one queue of blocks:
//
//   formatting thread: rec -> dump blocks of 1 MiB        (write_dump into an OutBuffer)
//        | BoundedQueue<std::string> (kBlocksAhead blocks)
//   calling thread:    rec -> CSV file, then the blocks -> dump file
//
// The dump file is opened only after the CSV file was written, as when one thread does both.
// When the calling thread ends early (a fatal error), the queue is closed and the formatting
// stops at its next block.
void StatsFileWriter::write_side_by_side(const std::string& csv_path, const StatsRec& rec,
                                         DumpFormat format) {
  BoundedQueue<std::string> blocks(kBlocksAhead);
  std::exception_ptr format_error;
  const QueueThread<std::string> formatter(blocks, [&] {
    try {
      OutBuffer out([&](std::string_view data) {
        std::string block;
        {
          std::lock_guard<std::mutex> lock(spare_mutex_);
          if (!spare_blocks_.empty()) {
            block = std::move(spare_blocks_.back());
            spare_blocks_.pop_back();
          }
        }
        block.assign(data);
        if (!blocks.push(std::move(block))) throw Stopped();
      });
      write_dump(out, rec, format);
      out.finish();
    } catch (const Stopped&) {
    } catch (...) {
      format_error = std::current_exception();
    }
    blocks.close();  // (the blocks pushed before stay to be taken)
  });

  write_csv(csv_path, rec);
  const std::string path = stats_file_path(csv_path, output_ext_);
  const int fd = open_dump_file(path);
  std::optional<IoError> error;
  // After an error the rest of the dump is still taken, and dropped, as a buffer does.
  while (std::optional<std::string> block = blocks.pop()) {
    if (!error) error = write_all(fd, *block);
    std::lock_guard<std::mutex> lock(spare_mutex_);
    spare_blocks_.push_back(std::move(*block));
  }
  if (::close(fd) != 0 && !error) error = IoError{errno};
  if (format_error) std::rethrow_exception(format_error);
  if (error) fail_dump_write(format, path, *error);
}

}  // namespace vandrel
