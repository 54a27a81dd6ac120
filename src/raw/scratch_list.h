// Records of lists under construction. A list is read into scratch records kept from one list
// to the next (no zeroing of fresh records; their texts and lists keep their memory), then
// moved into a list of its exact size (no regrowing, no spare capacity).
#pragma once

#include <algorithm>
#include <cstddef>
#include <vector>

namespace vandrel {

// Records kept for reuse whatever the lists read so far: a list far longer than this (a huge
// trace) leaves no more than this many behind once a shorter list follows.
inline constexpr size_t kKeptRecords = 1024;

// Whether `kept` reused records are far beyond the `needed` ones of the list just read.
inline bool far_beyond(size_t kept, size_t needed) {
  return kept > kKeptRecords && kept / 8 > needed;
}

template <class Record>
class ScratchList {
 public:
  // Where a list begins.
  size_t begin() const { return used_; }

  // The next record of the open list: a kept one, which the caller clears as it needs, or a
  // new one. It stays in place while it is read: no Jaeger record holds a list of its own
  // type, so no list of this scratch is read inside it.
  Record& next() {
    if (used_ == records_.size()) records_.emplace_back();
    return records_[used_++];
  }

  // Moves the records of the list begun at `begin` into `out`, which is empty.
  void finish(size_t begin, std::vector<Record>& out) {
    const size_t count = used_ - begin;
    out.reserve(count);
    for (size_t i = begin; i < used_; ++i) out.push_back(std::move(records_[i]));
    used_ = begin;
    if (begin == 0 && far_beyond(records_.size(), count)) {
      records_.resize(std::max(count, kKeptRecords));
      records_.shrink_to_fit();
    }
  }

 private:
  std::vector<Record> records_;
  size_t used_ = 0;
};

// Records that a list read again no longer needs, kept for the next list that grows. A record
// read again where it stands keeps the memory of its texts and lists; one dropped at the end
// of a shorter list would take it along, and the next longer list would allocate it anew.
template <class Record>
class SpareRecords {
 public:
  // Appends a record to `list`: a spare one (true; its fields hold what it read before) or a
  // new one (false).
  bool append_to(std::vector<Record>& list) {
    if (records_.empty()) {
      list.emplace_back();
      return false;
    }
    list.push_back(std::move(records_.back()));
    records_.pop_back();
    return true;
  }

  // Takes the records of `list` from `size` on, as many as are kept, and cuts the list there.
  void take_tail(std::vector<Record>& list, size_t size) {
    while (list.size() > size) {
      if (records_.size() < kKeptRecords) records_.push_back(std::move(list.back()));
      list.pop_back();
    }
  }

 private:
  std::vector<Record> records_;
};

}  // namespace vandrel
