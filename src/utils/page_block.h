// Memory taken from the system in whole pages and given back to it when the block goes, for
// large stores that are released piece by piece while other threads allocate: the allocator
// keeps what one thread frees for that thread, whereas pages given back serve the next first
// touch of any thread. (In small pages: asked for as huge pages, the blocks of the OTLP span
// store took the reading of 1 GB from 0.33 to 0.6 s, each first touch clearing 2 MiB.)
#pragma once

#include <cstddef>
#include <utility>

namespace vandrel {

class PageBlock {
 public:
  PageBlock() = default;
  // At least `bytes` bytes (whole pages); throws std::bad_alloc when the system has none.
  explicit PageBlock(size_t bytes);
  ~PageBlock() { release(); }
  PageBlock(PageBlock&& other) noexcept
      : data_(std::exchange(other.data_, nullptr)), size_(std::exchange(other.size_, 0)) {}
  PageBlock& operator=(PageBlock&& other) noexcept {
    if (this != &other) {
      release();
      data_ = std::exchange(other.data_, nullptr);
      size_ = std::exchange(other.size_, 0);
    }
    return *this;
  }
  PageBlock(const PageBlock&) = delete;
  PageBlock& operator=(const PageBlock&) = delete;

  char* data() const { return data_; }
  size_t size() const { return size_; }

  // Gives the pages back; the block is empty afterwards.
  void release();

 private:
  char* data_ = nullptr;
  size_t size_ = 0;
};

}  // namespace vandrel
