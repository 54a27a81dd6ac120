// The six operation-name rules that replace request-specific parts of operation names (time
// stamps, UUIDs, tokens, account numbers) by placeholders, applied in a fixed order. Each rule
// is a regular expression; for names of ASCII bytes only, which is nearly every name, a
// scanner written for the rule finds exactly the expression's matches without the engine.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace vandrel {

// How the rules find their matches: by the expression engine for every name, or by the
// scanners for ASCII names and the engine for the others (a run's way). Both give the same.
enum class RuleMatching { Engine, ScannersForAscii };

// The texts and matches of applying the rules, kept by the caller from one name to the next
// so that a name costs no allocation: names that embed ids are new to every trace.
struct RuleScratch {
  std::string current;                           // the name as the rules change it
  std::string matched_in;                        // `current` as a rule's matches were found
  std::string replaced;                          // the text a replacement is made into
  std::vector<std::pair<size_t, size_t>> found;  // a rule's matches: offset, length
};

// Applies the rules to `name`; true when one matched, and only then `out` receives the
// unified name.
bool apply_operation_rules(std::string_view name, std::string& out,
                           RuleMatching matching = RuleMatching::ScannersForAscii);
// The same with the caller's scratch: the unified name is left in `scratch.current`.
bool apply_operation_rules(std::string_view name, RuleScratch& scratch,
                           RuleMatching matching = RuleMatching::ScannersForAscii);

}  // namespace vandrel
