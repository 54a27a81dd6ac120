/*
 * Copies texts into heap blocks and keeps a view of each, so growing the view list or moving the
 * whole list leaves the characters where they are. Copying goes through push_back, which gives the
 * new list bytes of its own. The free pointer and free size change together and describe the
 * unused tail of the block being filled.
 */
#include "utils/text_list.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace vandrel {

TextList::TextList(std::initializer_list<std::string_view> texts) {
  for (const std::string_view text : texts) push_back(text);
}

TextList::TextList(const TextList& other) {
  texts_.reserve(other.size());
  for (const std::string_view text : other) push_back(text);
}

TextList& TextList::operator=(const TextList& other) {
  // The copy is complete before anything here is replaced, so a failed allocation leaves this list
  // as it was.
  if (this != &other) *this = TextList(other);
  return *this;
}

TextList::TextList(TextList&& other) noexcept
    : texts_(std::move(other.texts_)),
      blocks_(std::move(other.blocks_)),
      free_(std::exchange(other.free_, nullptr)),
      free_size_(std::exchange(other.free_size_, 0)),
      block_bytes_(std::exchange(other.block_bytes_, 0)) {
  other.texts_.clear();
  other.blocks_.clear();
}

TextList& TextList::operator=(TextList&& other) noexcept {
  if (this != &other) {
    texts_ = std::move(other.texts_);
    blocks_ = std::move(other.blocks_);
    // With no free bytes left, a later push_back on `other` allocates instead of writing into a
    // block handed over.
    free_ = std::exchange(other.free_, nullptr);
    free_size_ = std::exchange(other.free_size_, 0);
    block_bytes_ = std::exchange(other.block_bytes_, 0);
    other.texts_.clear();
    other.blocks_.clear();
  }
  return *this;
}

void TextList::push_back(std::string_view text) {
  if (!texts_.empty() && texts_.back() == text) {
    texts_.push_back(texts_.back());
    return;
  }
  if (text.size() > free_size_) {
    if (text.size() > kMaxBlockBytes / 4) {
      // A long text gets a block of its own; the block being filled stays the one filled.
      auto block = std::make_unique_for_overwrite<char[]>(text.size());
      std::memcpy(block.get(), text.data(), text.size());
      texts_.emplace_back(block.get(), text.size());
      blocks_.push_back(std::move(block));
      return;
    }
    block_bytes_ = std::min(kMaxBlockBytes, std::max(kFirstBlockBytes, 2 * block_bytes_));
    while (block_bytes_ < text.size()) block_bytes_ *= 2;
    auto block = std::make_unique_for_overwrite<char[]>(block_bytes_);
    free_ = block.get();
    free_size_ = block_bytes_;
    blocks_.push_back(std::move(block));
  }
  // An empty first text arrives with free_ still null, which memcpy must not be given.
  if (!text.empty()) std::memcpy(free_, text.data(), text.size());
  texts_.emplace_back(free_, text.size());
  free_ += text.size();
  free_size_ -= text.size();
}

}  // namespace vandrel
