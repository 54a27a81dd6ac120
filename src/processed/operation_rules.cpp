// The operation-name rules: the expressions compiled once on first use, and for each a scanner
// that finds, in ASCII text, the match the expression finds (its leftmost one, with its greedy
// repetitions taken as far as the rest of the expression lets them).
#include "processed/operation_rules.h"

#include <re2/re2.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <vector>

#include "utils/fatal.h"

namespace vandrel {
namespace {

// A match: [begin, end) of the text.
struct Match {
  size_t begin = 0;
  size_t end = 0;
};

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}
bool is_lower_hex(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'f');
}
bool is_token(char c) {
  return is_digit(c) || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '-' || c == '_';
}

bool char_at(std::string_view t, size_t at, char c) {
  return at < t.size() && t[at] == c;
}
// Whether the `n` characters at `at` are all of the class.
template <typename Class>
bool all_at(std::string_view t, size_t at, size_t n, Class in_class) {
  if (at > t.size() || t.size() - at < n) return false;
  return std::all_of(t.begin() + static_cast<std::ptrdiff_t>(at),
                     t.begin() + static_cast<std::ptrdiff_t>(at + n), in_class);
}
// The number of characters of the class from `at` on, counted up to `max`.
template <typename Class>
size_t run_at(std::string_view t, size_t at, size_t max, Class in_class) {
  size_t n = 0;
  while (at + n < t.size() && n < max && in_class(t[at + n])) ++n;
  return n;
}

// \d{4}-\d{2}-\d{2}_\d{5,10} at `at`: the end of its match.
std::optional<size_t> date_and_number_at(std::string_view t, size_t at) {
  if (!all_at(t, at, 4, is_digit) || !char_at(t, at + 4, '-') || !all_at(t, at + 5, 2, is_digit) ||
      !char_at(t, at + 7, '-') || !all_at(t, at + 8, 2, is_digit) || !char_at(t, at + 10, '_')) {
    return std::nullopt;
  }
  const size_t digits = run_at(t, at + 11, 10, is_digit);
  if (digits < 5) return std::nullopt;
  return at + 11 + digits;
}

// The leftmost match that starts at an occurrence of `lead` at or after `from`: `end_at(at)`
// tells where the match starting at `at` ends, if one does.
template <typename EndAt>
std::optional<Match> leftmost(std::string_view t, size_t from, std::string_view lead,
                              EndAt end_at) {
  for (size_t at = t.find(lead, from); at != std::string_view::npos; at = t.find(lead, at + 1)) {
    if (const std::optional<size_t> end = end_at(at)) return Match{at, *end};
  }
  return std::nullopt;
}

// /T\d{4}-\d{2}-\d{2}_\d{5,10}
std::optional<Match> scan_time(std::string_view t, size_t from) {
  return leftmost(t, from, "/T", [&](size_t at) { return date_and_number_at(t, at + 2); });
}

// /\d{4}-\d{2}-\d{2}_\d{5,10}
std::optional<Match> scan_date(std::string_view t, size_t from) {
  return leftmost(t, from, "/", [&](size_t at) { return date_and_number_at(t, at + 1); });
}

// /[0-9a-f]{8}-[0-9a-f]{4}-[0-9a-f]{4}-[0-9a-f]{4}-[0-99-f]{12}
// (the last class runs from '0' to 'f' in byte order: "0-9" and "9-f").
std::optional<Match> scan_uuid(std::string_view t, size_t from) {
  const auto in_last_class = [](char c) { return c >= '0' && c <= 'f'; };
  return leftmost(t, from, "/", [&](size_t at) -> std::optional<size_t> {
    if (all_at(t, at + 1, 8, is_lower_hex) && char_at(t, at + 9, '-') &&
        all_at(t, at + 10, 4, is_lower_hex) && char_at(t, at + 14, '-') &&
        all_at(t, at + 15, 4, is_lower_hex) && char_at(t, at + 19, '-') &&
        all_at(t, at + 20, 4, is_lower_hex) && char_at(t, at + 24, '-') &&
        all_at(t, at + 25, 12, in_last_class)) {
      return at + 37;
    }
    return std::nullopt;
  });
}

// /[a-zA-Z0-9\-_]{39,40}={0,1}/
// The run of token characters must end after 39 or 40 of them, for only "=" or "/" may follow.
std::optional<Match> scan_token(std::string_view t, size_t from) {
  return leftmost(t, from, "/", [&](size_t at) -> std::optional<size_t> {
    const size_t run = run_at(t, at + 1, 41, is_token);
    if (run < 39 || run > 40) return std::nullopt;
    const size_t after = at + 1 + run;
    if (char_at(t, after, '/')) return after + 1;
    if (char_at(t, after, '=') && char_at(t, after + 1, '/')) return after + 2;
    return std::nullopt;
  });
}

// \-\d{5,9}\-20\d{2}
// The run of digits must end after 5 to 9 of them, for a "-" follows.
std::optional<Match> scan_view(std::string_view t, size_t from) {
  return leftmost(t, from, "-", [&](size_t at) -> std::optional<size_t> {
    const size_t digits = run_at(t, at + 1, 10, is_digit);
    if (digits < 5 || digits > 9) return std::nullopt;
    const size_t dash = at + 1 + digits;
    if (char_at(t, dash, '-') && char_at(t, dash + 1, '2') && char_at(t, dash + 2, '0') &&
        all_at(t, dash + 3, 2, is_digit)) {
      return dash + 5;
    }
    return std::nullopt;
  });
}

// /\d{6,10}
std::optional<Match> scan_account(std::string_view t, size_t from) {
  return leftmost(t, from, "/", [&](size_t at) -> std::optional<size_t> {
    const size_t digits = run_at(t, at + 1, 10, is_digit);
    if (digits < 6) return std::nullopt;
    return at + 1 + digits;
  });
}

using Scanner = std::optional<Match> (*)(std::string_view ascii_text, size_t from);

struct RuleText {
  // The rule as written: rules starting with "(?x)" are in extended mode, where white space
  // is not part of the expression.
  const char* expression;
  const char* replacement;
  Scanner scan;
};

// `\d` means any Unicode decimal digit.
constexpr RuleText kRuleTexts[] = {
    {R"((?x)
                    /T\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME}", scan_time},
    {R"((?x)
                    /\d{4}-\d{2}-\d{2}_
                    \d{5,10})",
     "/{TIME2}", scan_date},
    {R"((?x)
                /[0-9a-f]{8}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-9a-f]{4}-
                [0-99-f]{12})",
     "/{SAVINGS}", scan_uuid},
    {R"((?x)
                    /[a-zA-Z0-9\-_]{39,40}
                    ={0,1}
                    /)",
     "/{BASE}/", scan_token},
    {R"(\-\d{5,9}\-20\d{2})", "-{VIEW}", scan_view},
    {R"(/\d{6,10})", "/{ACCOUNT}", scan_account},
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
  Scanner scan;
};

const std::vector<Rule>& rules() {
  static const std::vector<Rule> compiled = [] {
    std::vector<Rule> out;
    for (const RuleText& text : kRuleTexts) {
      auto regex = std::make_unique<RE2>(effective_expression(text.expression), RE2::Quiet);
      if (!regex->ok()) fatal("Failed to build the operation-name rules: " + regex->error());
      out.push_back({std::move(regex), text.replacement, text.scan});
    }
    return out;
  }();
  return compiled;
}

// The engine's leftmost match at or after `from`.
std::optional<Match> engine_match(const RE2& regex, std::string_view text, size_t from) {
  const re2::StringPiece piece(text.data(), text.size());
  re2::StringPiece match;
  if (!regex.Match(piece, from, piece.size(), RE2::UNANCHORED, &match, 1)) return std::nullopt;
  const auto begin = static_cast<size_t>(match.data() - piece.data());
  return Match{begin, begin + match.size()};
}

bool is_ascii(std::string_view text) {
  return std::all_of(text.begin(), text.end(),
                     [](char c) { return static_cast<unsigned char>(c) < 0x80; });
}

// Replaces every occurrence of `from` in `text` by `to`, left to right, non-overlapping;
// `out` is a buffer (the two swap when something was replaced).
void replace_all(std::string& text, std::string_view from, std::string_view to, std::string& out) {
  size_t pos = 0;
  for (size_t hit = text.find(from); hit != std::string::npos; hit = text.find(from, pos)) {
    if (pos == 0) out.clear();
    out.append(text, pos, hit - pos);
    out.append(to);
    pos = hit + from.size();
  }
  if (pos == 0) return;
  out.append(text, pos, std::string::npos);
  text.swap(out);
}

}  // namespace

bool apply_operation_rules(std::string_view name, RuleScratch& scratch, RuleMatching matching) {
  std::string& current = scratch.current;
  current.assign(name);
  bool matched = false;
  // (Replacements are ASCII: an ASCII name stays one, another may become one.)
  bool ascii = is_ascii(current);
  for (const Rule& rule : rules()) {
    const bool scan = ascii && matching == RuleMatching::ScannersForAscii;
    scratch.found.clear();
    size_t start = 0;
    // No rule matches an empty text: each match ends past its start.
    while (start <= current.size()) {
      const std::optional<Match> match =
          scan ? rule.scan(current, start) : engine_match(*rule.regex, current, start);
      if (!match) break;
      scratch.found.emplace_back(match->begin, match->end - match->begin);
      start = match->end > match->begin ? match->end : match->end + 1;
    }
    if (scratch.found.empty()) continue;
    matched = true;
    // The matches are texts of the name as they were found; each is replaced in turn.
    scratch.matched_in.assign(current);
    const std::string_view matched_in = scratch.matched_in;
    for (const auto& [at, size] : scratch.found) {
      if (size > 0)
        replace_all(current, matched_in.substr(at, size), rule.replacement, scratch.replaced);
    }
    if (!ascii) ascii = is_ascii(current);
  }
  return matched;
}

bool apply_operation_rules(std::string_view name, std::string& out, RuleMatching matching) {
  RuleScratch scratch;
  const bool matched = apply_operation_rules(name, scratch, matching);
  if (matched) out = std::move(scratch.current);
  return matched;
}

}  // namespace vandrel
