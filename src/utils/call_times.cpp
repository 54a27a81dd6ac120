/*
 * Grows, moves, joins and compares the coded lists: calls fill the words inside the list first,
 * then heap blocks, with pos_ and end_ bounding the free words of the last one. Starts are stored
 * as changes from last_start_, so joining or moving lists has to keep that value in step with the
 * words.
 */
#include "utils/call_times.h"

#include <algorithm>
#include <utility>

namespace vandrel {

CallTimes::CallTimes(CallTimes&& other) noexcept {
  take_from(other);
}

CallTimes& CallTimes::operator=(CallTimes&& other) noexcept {
  if (this != &other) take_from(other);
  return *this;
}

// Heap blocks change owner without moving, so pointers into them stay valid. Words in first_ must
// be copied, and without blocks pos_ and end_ are rebuilt, as the other's point into its own
// first_.
void CallTimes::take_from(CallTimes& other) noexcept {
  const uint32_t first_words =
      other.blocks_ ? other.first_used_ : static_cast<uint32_t>(other.pos_ - other.first_);
  std::copy(other.first_, other.first_ + first_words, first_);
  if (!other.blocks_) {
    blocks_.reset();
    pos_ = first_ + first_words;
    end_ = first_ + kFirstBlockWords;
  } else {
    blocks_ = std::move(other.blocks_);
    first_used_ = first_words;
    pos_ = other.pos_;
    end_ = other.end_;
  }
  size_ = std::exchange(other.size_, 0);
  last_start_ = std::exchange(other.last_start_, 0);
  other.pos_ = other.first_;
  other.end_ = other.first_ + kFirstBlockWords;
  other.first_used_ = 0;
}

CallTimes& CallTimes::operator=(const CallTimes& other) {
  if (this != &other) {
    // Copying may throw while allocating; this list is still untouched then.
    CallTimes copy(other);
    *this = std::move(copy);
  }
  return *this;
}

void CallTimes::put_call(uint64_t start, uint64_t duration) {
  const auto needed = static_cast<size_t>((start < kWide ? 1 : 3) + (duration < kWide ? 1 : 3));
  // Three narrow calls fill 6 of the first 8 words; a fourth with a wide duration needs 1 + 3 = 4,
  // so a 16-word block is opened and the last 2 words stay unused.
  if (static_cast<size_t>(end_ - pos_) < needed) {
    uint32_t capacity = 2 * kFirstBlockWords;
    if (!blocks_) {
      first_used_ = static_cast<uint32_t>(pos_ - first_);
      blocks_ = std::make_unique<std::vector<Block>>();
    } else {
      Block& last = blocks_->back();
      last.used = static_cast<uint32_t>(pos_ - last.words.get());
      capacity = std::min(2 * last.capacity, kMaxBlockWords);
    }
    Block& block = blocks_->emplace_back();
    block.words = std::make_unique_for_overwrite<uint32_t[]>(capacity);
    block.capacity = capacity;
    pos_ = block.words.get();
    end_ = pos_ + capacity;
  }
  pos_ = put(put(pos_, start), duration);
}

void CallTimes::append(const CallTimes& other) {
  // Growing the list while walking it would make the walk meet its own additions.
  if (&other == this) {
    const CallTimes copy(other);
    append(copy);
    return;
  }
  // The first start is coded against the call before it, the rest as they are coded.
  bool first = true;
  other.for_each_block([&](const uint32_t* p, size_t used) {
    const uint32_t* const end = p + used;
    while (p != end) {
      uint64_t start = take(p);
      const uint64_t duration = take(p);
      if (first) {
        // With last_start_ 100, a first start of 130, coded against 0, becomes a change of 30.
        start = zigzag(unzigzag(start) - static_cast<uint64_t>(last_start_));
        first = false;
      }
      put_call(start, duration);
    }
  });
  size_ += other.size_;
  // An empty list's last_start_ is 0 and would spoil the next change.
  if (!other.empty()) last_start_ = other.last_start_;
}

bool CallTimes::operator==(const CallTimes& other) const {
  // Equal sizes also keep the indexing below in range.
  if (size_ != other.size_) return false;
  // (The same calls may sit in blocks of other sizes.)
  std::vector<int64_t> starts;
  std::vector<int64_t> durations;
  unpack(starts, durations);
  size_t i = 0;
  bool same = true;
  other.for_each([&](int64_t start, int64_t duration) {
    same = same && starts[i] == start && durations[i] == duration;
    ++i;
  });
  return same;
}

void CallTimes::unpack(std::vector<int64_t>& starts, std::vector<int64_t>& durations) const {
  starts.resize(size_);
  durations.resize(size_);
  size_t i = 0;
  for_each([&](int64_t start, int64_t duration) {
    starts[i] = start;
    durations[i] = duration;
    ++i;
  });
}

std::vector<int64_t> CallTimes::durations() const {
  std::vector<int64_t> durations;
  durations.reserve(size_);
  for_each([&](int64_t, int64_t duration) { durations.push_back(duration); });
  return durations;
}

std::vector<int64_t> CallTimes::starts() const {
  std::vector<int64_t> starts;
  starts.reserve(size_);
  for_each([&](int64_t start, int64_t) { starts.push_back(start); });
  return starts;
}

}  // namespace vandrel
