// The operation-name rules: compiled once on first use, applied in a fixed order; results
// are cached per name because the same operation names recur in every trace.
#include "processed/unify_operation.h"

#include <re2/re2.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string_view>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether `text` has `c` followed by at least `n` ASCII digits.
bool has_digits_after(std::string_view text, char c, size_t n) {
  for (size_t at = text.find(c); at != std::string_view::npos; at = text.find(c, at + 1)) {
    size_t run = 0;
    while (at + 1 + run < text.size() && is_digit(text[at + 1 + run])) ++run;
    if (run >= n) return true;
  }
  return false;
}

// Quick tests that a rule cannot match an ASCII text, each a condition every match of its
// rule meets: the expression engine runs only when a text passes. (A text with other bytes
// may hold Unicode digits, which these tests do not know: it always goes to the engine.)
bool may_hold_time(std::string_view text) {  // /T2023-01-02_12345
  for (size_t at = text.find("/T"); at != std::string_view::npos; at = text.find("/T", at + 1)) {
    if (at + 2 < text.size() && is_digit(text[at + 2])) return true;
  }
  return false;
}
bool may_hold_date(std::string_view text) {  // /2023-01-02_12345
  for (size_t at = text.find('/'); at != std::string_view::npos; at = text.find('/', at + 1)) {
    if (at + 5 < text.size() && is_digit(text[at + 1]) && is_digit(text[at + 2]) &&
        is_digit(text[at + 3]) && is_digit(text[at + 4]) && text[at + 5] == '-') {
      return true;
    }
  }
  return false;
}
bool may_hold_uuid(std::string_view text) {  // /01234567-89ab-cdef-0123-456789abcdef
  return text.find('/') != std::string_view::npos && std::count(text.begin(), text.end(), '-') >= 4;
}
bool may_hold_token(std::string_view text) {  // 39 or 40 of [A-Za-z0-9_-] after a "/"
  size_t run = 0;
  for (char c : text) {
    const bool in =
        is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '-';
    run = in ? run + 1 : 0;
    if (run >= 39) return true;
  }
  return false;
}
bool may_hold_view(std::string_view text) {  // -12345-2023
  for (size_t at = text.find("-20"); at != std::string_view::npos; at = text.find("-20", at + 1)) {
    if (at > 0 && is_digit(text[at - 1])) return true;
  }
  return false;
}
bool may_hold_account(std::string_view text) {  // /123456
  return has_digits_after(text, '/', 6);
}

struct RuleText {
  // The rule as written: rules starting with "(?x)" are in extended mode, where white space
  // is not part of the expression.
  const char* expression;
  const char* replacement;
  bool (*may_match)(std::string_view ascii_text);
};

// `\d` means any Unicode decimal digit.
constexpr RuleText kRuleTexts[] = {
    {R"((?x)
                    /T\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME}", may_hold_time},
    {R"((?x)
                    /\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME2}", may_hold_date},
    {R"((?x)
                /[0-9a-f]{8}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-99-f]{12})",
     "/{SAVINGS}", may_hold_uuid},
    {R"((?x)
                    /[a-zA-Z0-9\-_]{39,40}
                    ={0,1}
                    /)",
     "/{BASE}/", may_hold_token},
    {R"(\-\d{5,9}\-20\d{2})", "-{VIEW}", may_hold_view},
    {R"(/\d{6,10})", "/{ACCOUNT}", may_hold_account},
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
  bool (*may_match)(std::string_view ascii_text);
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = [] {
    std::vector<Rule> out;
    for (const RuleText& text : kRuleTexts) {
      auto regex = std::make_unique<RE2>(effective_expression(text.expression), RE2::Quiet);
      if (!regex->ok()) fatal("Failed to build the operation-name rules: " + regex->error());
      out.push_back({std::move(regex), text.replacement, text.may_match});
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
    const bool ascii = std::all_of(current.begin(), current.end(),
                                   [](char c) { return static_cast<unsigned char>(c) < 0x80; });
    if (ascii && !rule.may_match(current)) continue;
    found.clear();
    const re2::StringPiece text(current);
    size_t start = 0;
    re2::StringPiece match;
    // After a match the quick test is asked again of the rest: most names hold one match, and
    // the search for a second one would read the rest of the name for nothing.
    while (start <= text.size() &&
           (start == 0 || !ascii || rule.may_match(std::string_view(current).substr(start))) &&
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
  const bool matched = apply_rules(name, unified_);
  remember(name, hash, matched, matched ? std::string_view(unified_) : std::string_view());
  if (matched) out = unified_;
  return matched;
}

}  // namespace vandrel
