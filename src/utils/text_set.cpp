/*
 * Texts are numbered by their place in a list, and a table probed slot by slot from the hash leads
 * to those numbers.
 */
#include "utils/text_set.h"

#include <functional>

namespace vandrel {
namespace {

// The low bits choose the slot, so the high half still tells colliding texts apart.
uint32_t hash_tag(size_t hash) {
  return static_cast<uint32_t>(hash >> 32);
}

}  // namespace

// Needs a table with an empty slot, or the search would not end; insert grows the table
// beforehand.
size_t TextSet::slot_of(std::string_view text, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  const uint32_t tag = hash_tag(hash);
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const Slot& held = slots_[slot];
    if (held.number == 0) return slot;
    if (held.hash_tag == tag && texts_[held.number - 1] == text) return slot;
  }
}

void TextSet::grow() {
  std::vector<Slot> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), Slot{});
  for (const Slot& held : old) {
    if (held.number == 0) continue;
    const std::string_view text = texts_[held.number - 1];
    // Numbers and tags stay valid; only the slot changes, and it needs the full hash again.
    slots_[slot_of(text, std::hash<std::string_view>{}(text))] = held;
  }
}

bool TextSet::insert(std::string_view text) {
  // With 64 slots, the 33rd text (66 > 64) doubles the table.
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const size_t hash = std::hash<std::string_view>{}(text);
  const size_t slot = slot_of(text, hash);
  if (slots_[slot].number != 0) return false;
  texts_.push_back(text);
  // (Far fewer than 2^32 texts: each takes 16 bytes of the list besides its own.)
  slots_[slot] = Slot{static_cast<uint32_t>(texts_.size()), hash_tag(hash)};
  return true;
}

}  // namespace vandrel
