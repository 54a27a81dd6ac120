#include "utils/text_set.h"

#include <functional>

namespace vandrel {

size_t TextSet::slot_of(std::string_view text, size_t hash) const {
  const size_t mask = slots_.size() - 1;
  for (size_t slot = hash & mask;; slot = (slot + 1) & mask) {
    const uint32_t held = slots_[slot];
    if (held == 0 || texts_[held - 1] == text) return slot;
  }
}

void TextSet::grow() {
  std::vector<uint32_t> old = std::move(slots_);
  slots_.assign(old.empty() ? 64 : 2 * old.size(), 0);
  for (const uint32_t held : old) {
    if (held == 0) continue;
    const std::string_view text = texts_[held - 1];
    slots_[slot_of(text, std::hash<std::string_view>{}(text))] = held;
  }
}

bool TextSet::insert(std::string_view text) {
  if (2 * (texts_.size() + 1) > slots_.size()) grow();
  const size_t slot = slot_of(text, std::hash<std::string_view>{}(text));
  if (slots_[slot] != 0) return false;
  texts_.push_back(text);
  // (Far fewer than 2^32 texts: each takes 16 bytes of the list besides its own.)
  slots_[slot] = static_cast<uint32_t>(texts_.size());
  return true;
}

}  // namespace vandrel
