#include "raw/json_numbers.h"

#include <cstring>

namespace vandrel {
namespace {

bool is_digit(char c) {
  return c >= '0' && c <= '9';
}

// Whether the integer token (an optional minus, then digits) is one the DOM reads
// otherwise: `-0`, or beyond the unsigned (the signed, when negative) 64-bit range.
bool needs_widening(std::string_view token) {
  const bool negative = token.front() == '-';
  std::string_view digits = token.substr(negative ? 1 : 0);
  if (digits.empty()) return false;
  if (negative && digits == "0") return true;
  const std::string_view limit = negative ? "9223372036854775808" : "18446744073709551615";
  if (digits.size() != limit.size()) return digits.size() > limit.size();
  return digits > limit;
}

// Runs `on_integer` on each integer token outside strings (an optional minus and digits, with
// no fraction or exponent after them), with the place after it.
template <class F>
void each_integer(std::string_view text, F&& on_integer) {
  const char* p = text.data();
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p;
    if (c == '"') {
      for (++p; p < end && *p != '"'; ++p) {
        if (*p == '\\') ++p;
      }
      ++p;
      continue;
    }
    if (c != '-' && !is_digit(c)) {
      ++p;
      continue;
    }
    const char* start = p++;
    while (p < end && is_digit(*p)) ++p;
    if (p < end && (*p == '.' || *p == 'e' || *p == 'E')) {
      while (p < end &&
             (is_digit(*p) || *p == '.' || *p == 'e' || *p == 'E' || *p == '+' || *p == '-')) {
        ++p;
      }
      continue;
    }
    on_integer(std::string_view(start, static_cast<size_t>(p - start)));
  }
}

// The copy of `text` with each integer that needs it widened; false when none does.
bool widen_numbers(std::string_view text, PaddedBuffer& copy) {
  size_t widened = 0;
  each_integer(text, [&](std::string_view token) { widened += needs_widening(token); });
  if (widened == 0) return false;
  char* out = copy.reserve(text.size() + 2 * widened);
  const char* from = text.data();
  each_integer(text, [&](std::string_view token) {
    if (!needs_widening(token)) return;
    const char* after = token.data() + token.size();
    std::memcpy(out, from, static_cast<size_t>(after - from));
    out += after - from;
    std::memcpy(out, ".0", 2);
    out += 2;
    from = after;
  });
  const char* end = text.data() + text.size();
  std::memcpy(out, from, static_cast<size_t>(end - from));
  copy.set_size(text.size() + 2 * widened);
  return true;
}

}  // namespace

bool holds_negative_zero(std::string_view text) {
  // (Most texts have no "-0" at all: only those that do are walked.)
  if (text.find("-0") == std::string_view::npos) return false;
  bool found = false;
  each_integer(text, [&](std::string_view token) { found = found || token == "-0"; });
  return found;
}

simdjson::error_code parse_json_numbers(simdjson::dom::parser& parser, std::string_view text,
                                        PaddedBuffer& copy, simdjson::dom::element& root,
                                        bool widen, bool& widened) {
  widened = false;
  if (!widen) {
    const simdjson::error_code code = parser.parse(text.data(), text.size(), false).get(root);
    if (code != simdjson::NUMBER_ERROR) return code;
  }
  if (!widen_numbers(text, copy)) {
    return parser.parse(text.data(), text.size(), false).get(root);
  }
  widened = true;
  const std::string_view wide = copy.view();
  return parser.parse(wide.data(), wide.size(), false).get(root);
}

}  // namespace vandrel
