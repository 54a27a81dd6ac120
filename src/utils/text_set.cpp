#include "utils/text_set.h"

namespace vandrel {
namespace {

// The low bits choose the slot, so the high half still tells colliding texts apart.
uint32_t hash_tag(size_t hash) {
  return static_cast<uint32_t>(hash >> 32);
}

}  // namespace

size_t TextSet::slot_of(std::string_view text, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = hash_tag(hash);
  // (Placed by the tag, so that growing places the slots again without hashing the texts.)
  for (size_t slot = tag & mask;; slot = (slot + 1) & mask) {
    const Slot& held = slots_[slot];
    if (held.number == 0) return slot;
    if (held.hash_tag == tag && texts_[held.number - 1] == text) return slot;
  }
}

void TextSet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  const size_t mask = slots_.size() - 1;
  for (const Slot& held : old) {
    if (held.number == 0) continue;
    size_t slot = held.hash_tag & mask;
    while (slots_[slot].number != 0) slot = (slot + 1) & mask;
    slots_[slot] = held;
  }
}

size_t TextSet::number(std::string_view text, size_t hash, bool& added) {
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const size_t slot = slot_of(text, hash);
  added = slots_[slot].number == 0;
  if (!added) return slots_[slot].number - 1;
  texts_.push_back(text);
  // (Far fewer than 2^32 texts: each takes 16 bytes of the list besides its own.)
  slots_[slot] = Slot{static_cast<uint32_t>(texts_.size()), hash_tag(hash)};
  return texts_.size() - 1;
}

bool TextSet::insert(std::string_view text) {
  bool added = false;
  number(text, added);
  return added;
}

}  // namespace vandrel
