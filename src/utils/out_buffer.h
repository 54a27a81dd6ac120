// A write buffer for large output files (the CSV reports and the dumps): bytes are gathered in
// 1 MiB blocks, and each full block goes to the file while the next one is filled, on a writer
// thread of the buffer's own when it is asked for one.
//
// Files are opened for direct I/O where the file system allows it (`open_output_file`), as
// files that take the place of their names when finished (`PendingFile`): the
// blocks then go to the disk without a copy into the page cache. On virtual machines that
// hand freed memory back to their host, every fresh page-cache page costs a host fault, so
// the copy of a large output costs several times what the disk takes to write it. Direct
// writes need blocks, lengths and file offsets aligned to 4 KiB: the last partial 4 KiB of a
// block waits for the next one, the end of the file goes through the page cache, and so does
// everything after a direct write was refused or took longer than the copy would have.
#pragma once

#include <cstddef>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <thread>

#include "utils/bounded_queue.h"
#include "utils/fs.h"
#include "utils/pending_file.h"

namespace vandrel {

// Opens the file that is to replace `path` (or be made there), for direct I/O where the file
// system allows it; its `fd()` is negative with `error` set on failure.
PendingFile open_output_file(const std::string& path, IoError& error);

// The blocks of write buffers, kept from one file to the next for a writer of many files, so
// that each file costs no fresh memory; lent to one OutBuffer at a time. Each block is
// allocated when a buffer first needs it.
class OutBlocks {
 public:
  static constexpr size_t kBlockBytes = size_t{1} << 20;
  // A buffer with a writer thread fills one block while the others are written.
  static constexpr size_t kCount = 3;

  // Block `i` (< kCount).
  char* get(size_t i);

 private:
  struct FreeBlock {
    void operator()(char* p) const;
  };
  std::unique_ptr<char, FreeBlock> blocks_[kCount];
};

class OutBuffer {
 public:
  static constexpr size_t kCapacity = OutBlocks::kBlockBytes;
  // Who writes the full blocks: the thread that fills them, or a writer thread (started when
  // the first block is full) while the next one is filled.
  enum class Writer { Caller, Thread };

  // Drains into `file`, which `finish` puts in place; a buffer never finished drops it. Its
  // blocks are those of `blocks` when given (which must then outlive it, and serve no other
  // buffer meanwhile), else its own.
  explicit OutBuffer(PendingFile file, Writer writer = Writer::Caller, OutBlocks* blocks = nullptr);
  // Waits for the writer thread; errors are dropped (call `finish` to get them).
  ~OutBuffer();
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  // At least `n` (at most kCapacity - 4 KiB) free bytes at the returned position; hand the
  // end of what was written to `commit`.
  char* reserve(size_t n) {
    if (kCapacity - pos_ < n) drain();
    return block_ + pos_;
  }
  void commit(char* end) { pos_ = static_cast<size_t>(end - block_); }

  void put(char c) {
    if (pos_ == kCapacity) drain();
    block_[pos_++] = c;
  }
  void write(const char* data, size_t n) {
    if (n <= kCapacity - pos_) {
      std::memcpy(block_ + pos_, data, n);
      pos_ += n;
    } else {
      write_long(data, n);
    }
  }
  void write(std::string_view s) { write(s.data(), s.size()); }

  // Writes what is left, puts the file in place and returns the first error met, if any.
  // After an error further output is dropped, and so is the file (the name keeps what it
  // had).
  std::optional<IoError> finish();

 private:
  struct Chunk {
    char* block;
    size_t size;
  };
  static constexpr size_t kThreadBlocks = OutBlocks::kCount;

  void drain();
  void write_long(const char* data, size_t n);
  // Writes a chunk to the file (on the writer thread, when there is one).
  void emit(const char* data, size_t n);
  void start_writer();
  void stop_writer();

  OutBlocks own_blocks_;
  OutBlocks* blocks_;
  char* block_;  // the block being filled
  size_t pos_ = 0;
  PendingFile file_;
  int fd_ = -1;  // file_'s, until it is finished
  const bool threaded_;
  // Whether blocks are cut at 4 KiB multiples (the file was opened for direct I/O).
  bool aligned_ = false;
  // Whether writes still go to the disk directly, and the first error: the writer's alone
  // while it runs.
  bool direct_ = false;
  std::optional<IoError> error_;
  BoundedQueue<Chunk> full_{kThreadBlocks};
  BoundedQueue<char*> free_{kThreadBlocks};
  std::thread writer_;
};

// Writes the content held in parts, one after the other, as the file at `path` (through an
// OutBuffer with `blocks`, when given); returns the error, if any.
std::optional<IoError> write_output_file(const std::string& path,
                                         std::span<const std::string_view> parts,
                                         OutBuffer::Writer writer, OutBlocks* blocks = nullptr);
std::optional<IoError> write_output_file(const std::string& path,
                                         std::initializer_list<std::string_view> parts,
                                         OutBuffer::Writer writer, OutBlocks* blocks = nullptr);

}  // namespace vandrel
