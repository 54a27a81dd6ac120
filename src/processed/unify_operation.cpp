// The operation-name rules: compiled once on first use, applied in a fixed order; results
// are cached per name because the same operation names recur in every trace.
#include "processed/unify_operation.h"

#include <re2/re2.h>

#include <memory>
#include <unordered_map>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {

struct RuleText {
  // The rule as written: rules starting with "(?x)" are in extended mode, where white space
  // is not part of the expression.
  const char* expression;
  const char* replacement;
};

// `\d` means any Unicode decimal digit.
constexpr RuleText kRuleTexts[] = {
    {R"((?x)
                    /T\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME}"},
    {R"((?x)
                    /\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME2}"},
    {R"((?x)
                /[0-9a-f]{8}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-99-f]{12})",
     "/{SAVINGS}"},
    {R"((?x)
                    /[a-zA-Z0-9\-_]{39,40}
                    ={0,1}
                    /)",
     "/{BASE}/"},
    {R"(\-\d{5,9}\-20\d{2})", "-{VIEW}"},
    {R"(/\d{6,10})", "/{ACCOUNT}"},
};

// The expression in the engine's own syntax: the extended-mode flag and its white space
// dropped (none of the rules has white space inside a class or escaped), and `\d` spelt as
// the Unicode digit class.
std::string effective_expression(std::string_view stored) {
  constexpr std::string_view kExtended = "(?x)";
  const bool extended = stored.substr(0, kExtended.size()) == kExtended;
  if (extended) stored.remove_prefix(kExtended.size());
  std::string out;
  for (size_t i = 0; i < stored.size(); ++i) {
    const char c = stored[i];
    if (extended && (c == ' ' || c == '\n' || c == '\t' || c == '\r')) continue;
    if (c == '\\' && i + 1 < stored.size()) {
      if (stored[i + 1] == 'd') {
        out += "\\p{Nd}";
      } else {
        out.push_back(c);
        out.push_back(stored[i + 1]);
      }
      ++i;
      continue;
    }
    out.push_back(c);
  }
  return out;
}

struct Rule {
  std::unique_ptr<RE2> regex;
  std::string replacement;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = [] {
    std::vector<Rule> out;
    for (const RuleText& text : kRuleTexts) {
      auto regex = std::make_unique<RE2>(effective_expression(text.expression), RE2::Quiet);
      if (!regex->ok()) fatal("Failed to build the operation-name rules: " + regex->error());
      out.push_back({std::move(regex), text.replacement});
    }
    return out;
  }();
  return compiled;
}

// Replaces every occurrence of `from` in `text` by `to`, left to right, non-overlapping.
void replace_all(std::string& text, std::string_view from, std::string_view to) {
  std::string out;
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text = std::move(out);
}

bool apply_rules(std::string_view name, std::string& current) {
  current.assign(name);
  bool matched = false;
  std::vector<std::string> found;
  for (const Rule& rule : rules()) {
    found.clear();
    const re2::StringPiece text(current);
    size_t start = 0;
    re2::StringPiece match;
    while (start <= text.size() &&
           rule.regex->Match(text, start, text.size(), RE2::UNANCHORED, &match, 1)) {
      found.emplace_back(match.data(), match.size());
      const size_t match_end = static_cast<size_t>(match.data() - text.data()) + match.size();
      // An empty match would be found again at the same place: step past it.
      start = match.empty() ? match_end + 1 : match_end;
    }
    if (found.empty()) continue;
    matched = true;
    for (const std::string& t : found) {
      if (!t.empty()) replace_all(current, t, rule.replacement);
    }
  }
  return matched;
}

constexpr size_t kMaxKnownNames = 1 << 14;

}  // namespace

bool OperationNameUnifier::unify_into(std::string_view name, std::string& out) {
  // Every rule needs a "/" or a "-": most names are settled without a look-up.
  if (name.find_first_of("/-") == std::string_view::npos) return false;
  if (auto it = known_.find(name); it != known_.end()) {
    if (it->second.matched) out = it->second.name;
    return it->second.matched;
  }
  std::string unified;
  const bool matched = apply_rules(name, unified);
  // Names that embed ids are unbounded in number: start afresh instead of growing forever.
  if (known_.size() >= kMaxKnownNames) known_.clear();
  known_.emplace(std::string(name), Outcome{matched, matched ? unified : std::string()});
  if (matched) out = std::move(unified);
  return matched;
}

}  // namespace vandrel
