// A list of texts that only grows, read by index. The texts lie one after the other in blocks
// that never move, so a record's list of trace ids (hundreds of thousands of them) holds no
// allocation per text and grows without copying its texts; a text equal to the one before it
// is kept once (the root calls of an end-point's traces are all the same). The blocks double
// in size from 256 bytes up to 64 KiB: a run holds two lists per end-point, most of them short.
#pragma once

#include <cstddef>
#include <initializer_list>
#include <memory>
#include <string_view>
#include <vector>

namespace vandrel {

class TextList {
 public:
  TextList() = default;
  TextList(std::initializer_list<std::string_view> texts);
  TextList(const TextList& other);
  TextList& operator=(const TextList& other);
  TextList(TextList&& other) noexcept;
  TextList& operator=(TextList&& other) noexcept;

  void push_back(std::string_view text);
  // Adds a text that stays where it is, unchanged, while the list lives, without a copy (a
  // copy of the list copies it).
  void push_back_in_place(std::string_view text) { texts_.push_back(text); }

  size_t size() const { return texts_.size(); }
  bool empty() const { return texts_.empty(); }
  std::string_view operator[](size_t i) const { return texts_[i]; }
  std::vector<std::string_view>::const_iterator begin() const { return texts_.begin(); }
  std::vector<std::string_view>::const_iterator end() const { return texts_.end(); }

  // The same texts in the same order.
  bool operator==(const TextList& other) const { return texts_ == other.texts_; }

 private:
  static constexpr size_t kFirstBlockBytes = 256;
  static constexpr size_t kMaxBlockBytes = size_t{64} << 10;

  std::vector<std::string_view> texts_;  // into blocks_
  std::vector<std::unique_ptr<char[]>> blocks_;
  char* free_ = nullptr;  // the free bytes of the last block
  size_t free_size_ = 0;
  size_t block_bytes_ = 0;  // of the block being filled
};

}  // namespace vandrel
