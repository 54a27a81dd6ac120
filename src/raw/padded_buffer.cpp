/*
 * Grows a byte buffer and zeroes the padding after its content. Both reserve calls count that
 * padding into the capacity and reallocate only when the total does not fit. The capacity alone
 * tells heap bytes from mapped pages, so the pointer and the capacity must change together.
 */
#include "raw/padded_buffer.h"

#include <sys/mman.h>

#include <algorithm>
#include <cstring>
#include <new>

namespace vandrel {
namespace {

constexpr size_t kPage = 4096;

// Rounds up to whole pages: 4097 becomes 8192. `capacity_` stays unrounded, so mapping, moving and
// unmapping each work out the same length from it.
size_t mapped_length(size_t capacity) {
  return (capacity + kPage - 1) / kPage * kPage;
}

bool is_mapped(size_t capacity) {
  return capacity >= PaddedBuffer::kMappedFrom;
}

char* map_pages(size_t capacity) {
  void* p = ::mmap(nullptr, mapped_length(capacity), PROT_READ | PROT_WRITE,
                   MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (p == MAP_FAILED) throw std::bad_alloc();
  // Written from the start on: huge pages make the first touches fewer.
  ::madvise(p, mapped_length(capacity), MADV_HUGEPAGE);
  return static_cast<char*>(p);
}

}  // namespace

char* PaddedBuffer::reserve(size_t size, size_t keep) {
  if (size + kJsonPadding > capacity_) {
    // At capacity 1000, a size of 1000 needs 1064 and gets 1500.
    reallocate(std::max(size + kJsonPadding, capacity_ + capacity_ / 2), keep);
  }
  return data_;
}

char* PaddedBuffer::reserve_exact(size_t size, size_t keep) {
  if (size + kJsonPadding > capacity_) reallocate(size + kJsonPadding, keep);
  return data_;
}

void PaddedBuffer::reallocate(size_t capacity, size_t keep) {
  keep = std::min(keep, capacity_);
  if (is_mapped(capacity_)) {
    // The pages move (or the mapping grows in place): nothing is copied.
    void* p = ::mremap(data_, mapped_length(capacity_), mapped_length(capacity), MREMAP_MAYMOVE);
    // The old pages and both fields are still intact here.
    if (p == MAP_FAILED) throw std::bad_alloc();
    data_ = static_cast<char*>(p);
    capacity_ = capacity;
    return;
  }
  char* grown = is_mapped(capacity) ? map_pages(capacity) : new char[capacity];
  if (keep > 0) std::memcpy(grown, data_, keep);
  // Comes before the new capacity is stored, since release() picks munmap or delete[] by the old
  // one.
  release();
  data_ = grown;
  capacity_ = capacity;
}

void PaddedBuffer::release() {
  if (data_ == nullptr) return;
  if (is_mapped(capacity_)) {
    ::munmap(data_, mapped_length(capacity_));
  } else {
    delete[] data_;
  }
  data_ = nullptr;
  capacity_ = 0;
}

void PaddedBuffer::set_size(size_t size) {
  reserve(size, size);
  size_ = size;
  std::memset(data_ + size, 0, kJsonPadding);
}

}  // namespace vandrel
