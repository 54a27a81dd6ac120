// A growable byte buffer followed by zero bytes that the JSON reader may read past the end
// of a text: the file's bytes and decoded texts are held in these, so that the reader needs
// no padded copy of them. Large buffers are pages of their own, grown by moving the pages
// (no copy, never the old and the new buffer at once) and given back to the system as soon
// as the buffer goes.
#pragma once

#include <cstddef>
#include <string_view>
#include <utility>

namespace vandrel {

// Bytes the reader may read past the end of the text it is given.
inline constexpr size_t kJsonPadding = 64;

class PaddedBuffer {
 public:
  // Buffers of at least this capacity are mapped pages rather than allocations.
  static constexpr size_t kMappedFrom = size_t{16} << 20;

  PaddedBuffer() = default;
  ~PaddedBuffer() { release(); }
  PaddedBuffer(PaddedBuffer&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)),
        capacity_(std::exchange(other.capacity_, 0)),
        size_(std::exchange(other.size_, 0)) {}
  PaddedBuffer& operator=(PaddedBuffer&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      capacity_ = std::exchange(other.capacity_, 0);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  PaddedBuffer(const PaddedBuffer&) = delete;
  PaddedBuffer& operator=(const PaddedBuffer&) = delete;

  // Room for `size` bytes of content (grown by half at least); the first `keep` bytes are
  // kept. Throws std::bad_alloc when the system has no memory.
  char* reserve(size_t size, size_t keep = 0);
  // Room for exactly `size` bytes of content when it has less, for a caller that bounds the
  // capacity itself; the first `keep` bytes are kept.
  char* reserve_exact(size_t size, size_t keep = 0);
  // Sets the content size and zeroes the padding after it.
  void set_size(size_t size);
  char* data() { return data_; }
  std::string_view view() const { return {data_, size_}; }
  size_t capacity() const { return capacity_; }

 private:
  // Moves the content to a buffer of `capacity` bytes (padding included).
  void reallocate(size_t capacity, size_t keep);
  void release();

  char* data_ = nullptr;
  size_t capacity_ = 0;  // mapped from kMappedFrom on
  size_t size_ = 0;
};

}  // namespace vandrel
