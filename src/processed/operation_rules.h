// The six operation-name rules that replace request-specific parts of operation names (time
// stamps, UUIDs, tokens, account numbers) by placeholders, applied in a fixed order. Each rule
// is a regular expression; for names of ASCII bytes only, which is nearly every name, a
// scanner written for the rule finds exactly the expression's matches without the engine.
#pragma once

#include <string>
#include <string_view>

namespace vandrel {

// How the rules find their matches: by the expression engine for every name, or by the
// scanners for ASCII names and the engine for the others (a run's way). Both give the same.
enum class RuleMatching { Engine, ScannersForAscii };

// Applies the rules to `name`; true when one matched, and only then `out` receives the
// unified name.
bool apply_operation_rules(std::string_view name, std::string& out,
                           RuleMatching matching = RuleMatching::ScannersForAscii);

}  // namespace vandrel
