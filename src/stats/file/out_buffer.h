// A write buffer for large dumps: bytes go into one fixed 1 MiB block that is drained into a
// file descriptor whenever it fills up.
#pragma once

#include <cstddef>
#include <cstring>
#include <memory>
#include <optional>
#include <string_view>

#include "utils/fs.h"

namespace vandrel {

class OutBuffer {
 public:
  static constexpr size_t kCapacity = size_t{1} << 20;

  // Drains into `fd`, which the buffer owns and closes in `finish`.
  explicit OutBuffer(int fd);
  ~OutBuffer();
  OutBuffer(const OutBuffer&) = delete;
  OutBuffer& operator=(const OutBuffer&) = delete;

  // At least `n` (<= kCapacity) free bytes at the returned position; hand the end of what
  // was written to `commit`.
  char* reserve(size_t n) {
    if (kCapacity - pos_ < n) drain();
    return buf_.get() + pos_;
  }
  void commit(char* end) { pos_ = static_cast<size_t>(end - buf_.get()); }

  void put(char c) {
    if (pos_ == kCapacity) drain();
    buf_[pos_++] = c;
  }
  void write(const char* data, size_t n) {
    if (n <= kCapacity - pos_) {
      std::memcpy(buf_.get() + pos_, data, n);
      pos_ += n;
    } else {
      write_long(data, n);
    }
  }
  void write(std::string_view s) { write(s.data(), s.size()); }

  // Drains what is left, closes the file and returns the first error met, if any. After an
  // error further output is dropped.
  std::optional<IoError> finish();

 private:
  void drain();
  void write_long(const char* data, size_t n);
  void emit(const char* data, size_t n);

  std::unique_ptr<char[]> buf_;
  size_t pos_ = 0;
  int fd_ = -1;
  std::optional<IoError> error_;
};

}  // namespace vandrel
