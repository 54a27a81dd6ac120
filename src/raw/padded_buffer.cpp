/*
 * Grows a byte buffer by at least half its capacity, so that repeated small growth copies little,
 * and counts the padding into the room.
 */
#include "raw/padded_buffer.h"

#include <algorithm>
#include <cstring>

namespace vandrel {

char* PaddedBuffer::reserve(size_t size, size_t keep) {
  if (size + kJsonPadding > capacity_) {
    const size_t capacity = std::max(size + kJsonPadding, capacity_ + capacity_ / 2);
    std::unique_ptr<char[]> grown(new char[capacity]);
    // The old block may be shorter than what is to be kept.
    if (keep > 0) std::memcpy(grown.get(), data_.get(), std::min(keep, capacity_));
    data_ = std::move(grown);
    capacity_ = capacity;
  }
  return data_.get();
}

void PaddedBuffer::set_size(size_t size) {
  reserve(size, size);
  size_ = size;
  std::memset(data_.get() + size, 0, kJsonPadding);
}

}  // namespace vandrel
