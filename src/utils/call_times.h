// The start times and durations of a list of calls (microseconds), in the order they were
// added, held compactly. A run keeps one such list per call chain and per operation of every
// record, and together they are most of what it holds. Each call is two 32-bit words: its start
// as the change from the start before, and its duration, both zigzag-coded. A value that does
// not fit takes a marker word and two more, so every 64-bit value is kept exactly; calls of a
// chain are rarely more than half an hour apart, so that is rare. A call takes 8 bytes instead
// of 16.
//
// The words are kept in blocks that double in size up to 64 KiB and are never moved: a list
// grows without copying what it holds, and the memory it touches is about what it keeps (a
// growing array would allocate, touch and copy about three times as much on the way). The
// first block, of four calls, is inside the list: most chains of a run with many end-points
// are seen a few times, and their lists then allocate nothing.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "utils/byte_record.h"

namespace vandrel {

class CallTimes {
 public:
  CallTimes() = default;
  CallTimes(const CallTimes& other) { append(other); }
  CallTimes& operator=(const CallTimes& other);
  // (A list moved from is empty.)
  CallTimes(CallTimes&& other) noexcept;
  CallTimes& operator=(CallTimes&& other) noexcept;

  void add(int64_t start_micros, int64_t duration_micros) {
    const uint64_t start =
        zigzag(static_cast<uint64_t>(start_micros) - static_cast<uint64_t>(last_start_));
    const uint64_t duration = zigzag(static_cast<uint64_t>(duration_micros));
    if (start < kWide && duration < kWide && end_ - pos_ >= 2) [[likely]] {
      pos_[0] = static_cast<uint32_t>(start);
      pos_[1] = static_cast<uint32_t>(duration);
      pos_ += 2;
    } else {
      put_call(start, duration);
    }
    last_start_ = start_micros;
    ++size_;
  }

  // Adds the calls of `other`, in their order, after these.
  void append(const CallTimes& other);

  size_t size() const { return size_; }
  bool empty() const { return size_ == 0; }

  // Calls `visit(start_micros, duration_micros)` for each call, in order.
  template <typename Visit>
  void for_each(Visit&& visit) const {
    uint64_t start = 0;
    for_each_block([&](const uint32_t* p, size_t used) {
      const uint32_t* const end = p + used;
      while (p != end) {
        start += unzigzag(take(p));
        const uint64_t duration = unzigzag(take(p));
        visit(static_cast<int64_t>(start), static_cast<int64_t>(duration));
      }
    });
  }

  // `starts` and `durations` become the lists of start times and durations, in order.
  void unpack(std::vector<int64_t>& starts, std::vector<int64_t>& durations) const;
  // The durations, in order.
  std::vector<int64_t> durations() const;
  // The start times, in order.
  std::vector<int64_t> starts() const;

  // The same calls, in the same order.
  bool operator==(const CallTimes& other) const;

 private:
  // Marks a value held in the two words after it, low word first.
  static constexpr uint32_t kWide = 0xffffffff;
  // A call takes at most six words, and never spans two blocks.
  static constexpr uint32_t kMaxCallWords = 6;
  static constexpr uint32_t kFirstBlockWords = 8;
  static_assert(kFirstBlockWords >= kMaxCallWords);
  static constexpr uint32_t kMaxBlockWords = uint32_t{1} << 14;  // 64 KiB

  struct Block {
    std::unique_ptr<uint32_t[]> words;
    uint32_t used = 0;  // (of the last block: see for_each_block)
    uint32_t capacity = 0;
  };

  // Puts one call whose words may not fit the last block or may be wide.
  void put_call(uint64_t start, uint64_t duration);
  static uint32_t* put(uint32_t* p, uint64_t v) {
    if (v < kWide) [[likely]] {
      *p = static_cast<uint32_t>(v);
      return p + 1;
    }
    p[0] = kWide;
    p[1] = static_cast<uint32_t>(v);
    p[2] = static_cast<uint32_t>(v >> 32);
    return p + 3;
  }
  static uint64_t take(const uint32_t*& p) {
    const uint32_t word = *p++;
    if (word != kWide) [[likely]]
      return word;
    const uint64_t v = p[0] | (static_cast<uint64_t>(p[1]) << 32);
    p += 2;
    return v;
  }
  // Calls f(words, number used) for each block, in order.
  template <typename F>
  void for_each_block(F&& f) const {
    if (!blocks_) {
      f(first_, static_cast<size_t>(pos_ - first_));
      return;
    }
    f(first_, size_t{first_used_});
    const std::vector<Block>& blocks = *blocks_;
    for (size_t b = 0; b < blocks.size(); ++b) {
      const uint32_t* words = blocks[b].words.get();
      f(words, b + 1 == blocks.size() ? static_cast<size_t>(pos_ - words) : blocks[b].used);
    }
  }
  // Takes the calls of `other`, which is left empty.
  void take_from(CallTimes& other) noexcept;

  uint32_t* pos_ = first_;  // the free words of the last block
  uint32_t* end_ = first_ + kFirstBlockWords;
  size_t size_ = 0;
  int64_t last_start_ = 0;  // of the last call, 0 before the first
  // The blocks after the first, made once it is full (out of line: a call-chain row's hash
  // node then fits 256 bytes).
  std::unique_ptr<std::vector<Block>> blocks_;
  uint32_t first_used_ = 0;  // (of first_ once there are blocks_)
  uint32_t first_[kFirstBlockWords] = {};
};

}  // namespace vandrel
