/*
 * Moves output bytes from memory blocks to a PendingFile, by direct I/O as long as that works and
 * pays. `drain` hands over the aligned part of the current block and carries the rest into the
 * next one; `emit` does the writing, on the caller's thread or on the writer thread. With a writer
 * thread, blocks circulate through two queues, `full_` and `free_`. `finish` has to be called for
 * the file to take its name, and it joins the writer before touching `error_` and `direct_`, which
 * belong to that thread while it runs.
 */
#include "utils/out_buffer.h"

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdlib>
#include <new>

namespace vandrel {
namespace {

constexpr size_t kDirectAlignment = 4096;
// A direct write slower than this per MiB (the disk under 250 MB/s) costs more waiting than
// the copy into the page cache costs time: the rest of the file is written through the cache.
constexpr auto kSlowDirectWritePerMiB = std::chrono::milliseconds(4);

// Clears the flag on the open descriptor, so the file offset stays and later writes continue where
// the direct ones ended.
void stop_direct_io(int fd) {
  const int flags = ::fcntl(fd, F_GETFL);
  if (flags >= 0) ::fcntl(fd, F_SETFL, flags & ~O_DIRECT);
}

}  // namespace

PendingFile open_output_file(const std::string& path, IoError& error) {
  return PendingFile::open(path, true, error);
}

std::optional<IoError> write_output_file(const std::string& path,
                                         std::initializer_list<std::string_view> parts,
                                         OutBuffer::Writer writer, OutBlocks* blocks) {
  return write_output_file(path, std::span<const std::string_view>(parts.begin(), parts.size()),
                           writer, blocks);
}

std::optional<IoError> write_output_file(const std::string& path,
                                         std::span<const std::string_view> parts,
                                         OutBuffer::Writer writer, OutBlocks* blocks) {
  IoError error;
  PendingFile file = open_output_file(path, error);
  if (file.fd() < 0) return error;
  OutBuffer out(std::move(file), writer, blocks);
  // Errors on the way are kept in the buffer and come out of `finish`.
  for (std::string_view part : parts) out.write(part);
  return out.finish();
}

void OutBlocks::FreeBlock::operator()(char* p) const {
  std::free(p);
}

char* OutBlocks::get(size_t i) {
  if (!blocks_[i]) {
    // Direct I/O needs the memory address aligned too, not just lengths and offsets. Memory from
    // aligned_alloc must go back through free, which is what FreeBlock does.
    blocks_[i].reset(static_cast<char*>(std::aligned_alloc(kDirectAlignment, kBlockBytes)));
    if (!blocks_[i]) throw std::bad_alloc();
  }
  return blocks_[i].get();
}

OutBuffer::OutBuffer(PendingFile file, Writer writer, OutBlocks* blocks)
    : blocks_(blocks != nullptr ? blocks : &own_blocks_),
      file_(std::move(file)),
      fd_(file_.fd()),
      threaded_(writer == Writer::Thread) {
  block_ = blocks_->get(0);
  const int flags = ::fcntl(fd_, F_GETFL);
  aligned_ = direct_ = flags >= 0 && (flags & O_DIRECT) != 0;
}

OutBuffer::~OutBuffer() {
  stop_writer();
}

void OutBuffer::emit(const char* data, size_t n) {
  // After the first error, chunks are dropped here, but the writer loop still returns their
  // blocks, so the filling thread does not wait for one in vain.
  if (error_ || n == 0) return;
  if (!direct_) {
    error_ = write_all(fd_, std::string_view(data, n));
    return;
  }
  const auto start = std::chrono::steady_clock::now();
  error_ = write_all(fd_, std::string_view(data, n));
  if (error_ && error_->code == EINVAL) {
    // Refused (an alignment the device does not take, say): through the page cache then.
    direct_ = false;
    stop_direct_io(fd_);
    error_ = write_all(fd_, std::string_view(data, n));
  } else if (std::chrono::steady_clock::now() - start >
             kSlowDirectWritePerMiB * (static_cast<double>(n) / (1 << 20))) {
    direct_ = false;
    stop_direct_io(fd_);
  }
}

void OutBuffer::start_writer() {
  // Block 0 is already being filled, so only blocks 1 and 2 start out free. Three blocks exist in
  // all, so neither queue ever has to hold more than its capacity.
  for (size_t i = 1; i < kThreadBlocks; ++i) free_.push(blocks_->get(i));
  writer_ = std::thread([this] {
    while (std::optional<Chunk> chunk = full_.pop()) {
      emit(chunk->block, chunk->size);
      free_.push(std::move(chunk->block));
    }
  });
}

void OutBuffer::stop_writer() {
  // Not joinable means never started or already joined, so the destructor can call this again
  // after `finish`.
  if (!writer_.joinable()) return;
  full_.close();
  writer_.join();
}

void OutBuffer::drain() {
  // With direct I/O the last partial 4 KiB stay for the next block.
  const size_t whole = aligned_ ? pos_ & ~(kDirectAlignment - 1) : pos_;
  const size_t rest = pos_ - whole;
  if (!threaded_) {
    emit(block_, whole);
    std::memmove(block_, block_ + whole, rest);
  } else {
    if (!writer_.joinable()) start_writer();
    // Waits here when the other two blocks are still to be written, which bounds the memory used.
    char* next = *free_.pop();
    std::memcpy(next, block_ + whole, rest);
    full_.push({block_, whole});
    block_ = next;
  }
  pos_ = rest;
}

void OutBuffer::write_long(const char* data, size_t n) {
  while (n > 0) {
    if (pos_ == kCapacity) drain();
    const size_t part = std::min(n, kCapacity - pos_);
    std::memcpy(block_ + pos_, data, part);
    pos_ += part;
    data += part;
    n -= part;
  }
}

std::optional<IoError> OutBuffer::finish() {
  stop_writer();
  if (fd_ < 0) return error_;
  const size_t whole = aligned_ ? pos_ & ~(kDirectAlignment - 1) : pos_;
  emit(block_, whole);
  // The tail is no multiple of 4 KiB, so direct I/O must be off before it is written: of 10000
  // bytes left, 8192 go first and 1808 after the switch.
  if (direct_) {
    direct_ = false;
    stop_direct_io(fd_);
  }
  emit(block_ + whole, pos_ - whole);
  pos_ = 0;
  // Marks the buffer as finished: another call returns the stored result and does not commit
  // twice.
  fd_ = -1;
  if (error_) {
    file_ = PendingFile();
  } else {
    error_ = file_.commit();
  }
  return error_;
}

}  // namespace vandrel
