// Operation-name unification: the rules of operation_rules.h applied to each name, their
// outcome remembered for the names met before.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "processed/operation_rules.h"

namespace vandrel {

// Applies the rules, remembering the outcome for names met before: traces of a run name the
// same operations again and again.
class OperationNameUnifier {
 public:
  // Whether a rule matched `name`; only then `out` receives the unified name (so callers can
  // keep the original without copying it when nothing changes).
  bool unify_into(std::string_view name, std::string& out);

 private:
  // A name met before: its text and, when a rule matched, its unified text, both in `texts_`.
  // Names that embed ids are met once each, so remembering one must not allocate: the
  // names are one open-addressing table over one text store.
  struct Known {
    uint32_t hash_tag = 0;  // the hash's high bits; 0: an empty slot
    uint32_t name_at = 0;   // the unified text follows the name
    uint32_t name_size = 0;
    uint32_t unified_size = 0;
    bool matched = false;
  };
  static constexpr size_t kMaxKnownNames = size_t{1} << 14;
  static constexpr size_t kSlots = 2 * kMaxKnownNames;  // a power of two, at most half full
  // Longer names are not remembered (the store's offsets are 32-bit).
  static constexpr size_t kMaxRememberedName = size_t{1} << 30;

  const Known* find(std::string_view name, size_t hash) const;
  void remember(std::string_view name, size_t hash, bool matched, std::string_view unified);

  std::vector<Known> known_;  // kSlots slots once the first name was remembered
  RuleScratch scratch_;
  std::string texts_;
  size_t num_known_ = 0;
};

}  // namespace vandrel
