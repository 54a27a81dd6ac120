// Operation-name unification: six fixed rules replace request-specific parts of operation
// names (time stamps, UUIDs, tokens, account numbers) by placeholders.
#pragma once

#include <string>
#include <string_view>
#include <unordered_map>

namespace vandrel {

// Applies the rules, remembering the outcome for names met before: traces of a run name the
// same operations again and again. The rules themselves are compiled once per process and
// never change.
class OperationNameUnifier {
 public:
  // Whether a rule matched `name`; only then `out` receives the unified name (so callers can
  // keep the original without copying it when nothing changes).
  bool unify_into(std::string_view name, std::string& out);

 private:
  struct NameHash {
    using is_transparent = void;
    size_t operator()(std::string_view s) const { return std::hash<std::string_view>{}(s); }
  };
  struct Outcome {
    bool matched = false;
    std::string name;  // only when matched
  };
  std::unordered_map<std::string, Outcome, NameHash, std::equal_to<>> known_;
};

}  // namespace vandrel
