// Operation-name unification: six fixed rules replace request-specific parts of operation
// names (time stamps, UUIDs, tokens, account numbers) by placeholders.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

struct UnifiedName {
  std::string name;
  bool matched = false;
};

UnifiedName unify_operation_name(std::string_view name);

// Whether a rule matched `name`; only then `out` receives the unified name (so callers can
// keep the original without copying it when nothing changes).
bool unify_operation_name_into(std::string_view name, std::string& out);

}  // namespace vandrel
