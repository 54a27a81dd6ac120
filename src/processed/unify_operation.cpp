// The outcome of the operation-name rules, remembered per name because the same operation
// names recur in every trace.
#include "processed/unify_operation.h"

#include <cstdint>
#include <functional>
#include <string_view>

namespace vandrel {
namespace {

uint32_t hash_tag(size_t hash) {
  return static_cast<uint32_t>(hash >> 32) | 1;  // never 0, the mark of an empty slot
}

}  // namespace

const OperationNameUnifier::Known* OperationNameUnifier::find(std::string_view name,
                                                              size_t hash) const {
  if (known_.empty()) return nullptr;
  const uint32_t tag = hash_tag(hash);
  for (size_t slot = hash & (kSlots - 1);; slot = (slot + 1) & (kSlots - 1)) {
    const Known& known = known_[slot];
    if (known.hash_tag == 0) return nullptr;
    if (known.hash_tag == tag &&
        std::string_view(texts_).substr(known.name_at, known.name_size) == name) {
      return &known;
    }
  }
}

void OperationNameUnifier::remember(std::string_view name, size_t hash, bool matched,
                                    std::string_view unified) {
  if (name.size() > kMaxRememberedName || unified.size() > 2 * kMaxRememberedName) return;
  // Names that embed ids are unbounded in number: start afresh instead of growing forever.
  if (num_known_ >= kMaxKnownNames || known_.empty() ||
      texts_.size() + name.size() + unified.size() > UINT32_MAX) {
    known_.assign(kSlots, Known{});
    texts_.clear();
    num_known_ = 0;
  }
  size_t slot = hash & (kSlots - 1);
  while (known_[slot].hash_tag != 0) slot = (slot + 1) & (kSlots - 1);
  Known& known = known_[slot];
  known.hash_tag = hash_tag(hash);
  known.name_at = static_cast<uint32_t>(texts_.size());
  known.name_size = static_cast<uint32_t>(name.size());
  known.unified_size = static_cast<uint32_t>(unified.size());
  known.matched = matched;
  texts_.append(name);
  texts_.append(unified);
  ++num_known_;
}

bool OperationNameUnifier::unify_into(std::string_view name, std::string& out) {
  // Every rule needs a "/" or a "-": most names are settled without a look-up.
  if (name.find_first_of("/-") == std::string_view::npos) return false;
  const size_t hash = std::hash<std::string_view>{}(name);
  if (const Known* known = find(name, hash)) {
    if (known->matched) out.assign(texts_, known->name_at + known->name_size, known->unified_size);
    return known->matched;
  }
  const bool matched = apply_operation_rules(name, scratch_);
  // (Nothing is kept of a name no rule matched but the name itself.)
  const std::string_view unified = matched ? std::string_view(scratch_.current) : "";
  remember(name, hash, matched, unified);
  if (matched) out.assign(unified);
  return matched;
}

}  // namespace vandrel
