// The start times and durations of a list of calls (microseconds), in the order they were
// added, held compactly. A run keeps one such list per call chain and per operation of every
// record, and together they are most of what it holds. Each call is two 32-bit words: its start
// as the change from the start before, and its duration, both zigzag-coded. A value that does
// not fit takes a marker word and two more, so every 64-bit value is kept exactly; calls of a
// chain are rarely more than half an hour apart, so that is rare. A call takes 8 bytes instead
// of 16, and the lists grow with half the fresh pages and half the copying.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "utils/byte_record.h"

namespace vandrel {

class CallTimes {
 public:
  void add(int64_t start_micros, int64_t duration_micros) {
    put(zigzag(static_cast<uint64_t>(start_micros) - static_cast<uint64_t>(last_start_)));
    put(zigzag(static_cast<uint64_t>(duration_micros)));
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
    const uint32_t* p = words_.data();
    uint64_t start = 0;
    for (size_t i = 0; i < size_; ++i) {
      start += unzigzag(take(p));
      const uint64_t duration = unzigzag(take(p));
      visit(static_cast<int64_t>(start), static_cast<int64_t>(duration));
    }
  }

  // `starts` and `durations` become the lists of start times and durations, in order.
  void unpack(std::vector<int64_t>& starts, std::vector<int64_t>& durations) const;
  // The durations, in order.
  std::vector<int64_t> durations() const;
  // The start times, in order.
  std::vector<int64_t> starts() const;

  bool operator==(const CallTimes&) const = default;

 private:
  // Marks a value held in the two words after it, low word first.
  static constexpr uint32_t kWide = 0xffffffff;

  void put(uint64_t v) {
    if (v < kWide) [[likely]] {
      words_.push_back(static_cast<uint32_t>(v));
    } else {
      words_.insert(words_.end(),
                    {kWide, static_cast<uint32_t>(v), static_cast<uint32_t>(v >> 32)});
    }
  }
  static uint64_t take(const uint32_t*& p) {
    const uint32_t word = *p++;
    if (word != kWide) [[likely]]
      return word;
    const uint64_t v = p[0] | (static_cast<uint64_t>(p[1]) << 32);
    p += 2;
    return v;
  }

  std::vector<uint32_t> words_;
  size_t size_ = 0;
  int64_t last_start_ = 0;  // of the last call, 0 before the first
};

}  // namespace vandrel
