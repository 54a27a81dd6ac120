/*
 * Moves the buffered bytes to the file descriptor, keeping the first error and skipping later
 * writes once there is one.
 */
#include "stats/file/out_buffer.h"

#include <unistd.h>

#include <cerrno>

namespace vandrel {

OutBuffer::OutBuffer(int fd) : buf_(std::make_unique_for_overwrite<char[]>(kCapacity)), fd_(fd) {}

OutBuffer::~OutBuffer() {
  if (fd_ >= 0) ::close(fd_);
}

void OutBuffer::emit(const char* data, size_t n) {
  if (!error_) error_ = write_all(fd_, std::string_view(data, n));
}

void OutBuffer::drain() {
  emit(buf_.get(), pos_);
  pos_ = 0;
}

void OutBuffer::write_long(const char* data, size_t n) {
  // write comes here only when n exceeds the free space, so fits is less than n and a remainder is
  // left after the drain.
  const size_t fits = kCapacity - pos_;
  std::memcpy(buf_.get() + pos_, data, fits);
  pos_ = kCapacity;
  drain();
  data += fits;
  n -= fits;
  if (n >= kCapacity) {
    emit(data, n);  // bypass the buffer for large blocks
    return;
  }
  std::memcpy(buf_.get(), data, n);
  pos_ = n;
}

std::optional<IoError> OutBuffer::finish() {
  drain();
  if (fd_ >= 0) {
    if (::close(fd_) != 0 && !error_) error_ = IoError{errno};
    // Marks the descriptor as closed, so the destructor does not close it again.
    fd_ = -1;
  }
  return error_;
}

}  // namespace vandrel
