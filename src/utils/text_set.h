// A set of texts that only grows: the texts lie one after the other in a TextList, and the set
// is one open-addressing table of their numbers, so a run's hundreds of thousands of trace ids
// cost no allocation each.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string_view>
#include <vector>

#include "utils/text_list.h"

namespace vandrel {

class TextSet {
 public:
  // Adds `text`; false when it was in the set already.
  bool insert(std::string_view text);
  // The number of `text` (the texts are numbered from 0 in the order they were added), added
  // when new; `added` tells which.
  size_t number(std::string_view text, bool& added) { return number(text, hash(text), added); }
  // The same with the text's hash() worked out before (by another thread, say).
  size_t number(std::string_view text, size_t hash, bool& added);
  static size_t hash(std::string_view text) { return std::hash<std::string_view>{}(text); }
  // Text number `number`: it stays where it is while the set lives.
  std::string_view operator[](size_t number) const { return texts_[number]; }
  size_t size() const { return texts_.size(); }

 private:
  // The slot that holds `text`, or the empty slot where it would go.
  size_t slot_of(std::string_view text, size_t hash) const;
  void grow();

  TextList texts_;
  // A text's number in texts_ plus one (0: an empty slot) and the high bits of its hash, so
  // that most texts met on the way are passed over unread; a power of two, at most half full.
  struct Slot {
    uint32_t number = 0;
    uint32_t hash_tag = 0;
  };
  std::vector<Slot> slots_;
};

}  // namespace vandrel
