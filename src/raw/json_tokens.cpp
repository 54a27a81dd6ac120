/*
 * Moves a cursor over the token offsets and turns the bytes at each token into a checked value, a
 * dropped value or a thrown error. A value reader looks at the first character of the current
 * token, hands its offset to a string, literal or number routine, and advances only once that
 * routine has accepted the bytes. The order matters for strings, because their closing quote is
 * found from the token after the current one. Objects and arrays recurse through read_members and
 * read_elements, which consume their own brackets and count the nesting. Errors leave as
 * JsonFailure, except a window that the first stage refuses, which leaves as IndexRefused.
 */
#include "raw/json_tokens.h"

#include <fmt/format.h>

#include <algorithm>
#include <charconv>

#include "utils/float_digits.h"
#include "utils/quote.h"
#include "utils/utf8.h"

namespace vandrel {
namespace {

// The -1 for anything but a hex digit is what hex4 turns into its error; 'b' gives 1 + 10 = 11.
int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Whether a decimal number that the double conversion found out of range is too large
// (rather than too small): the sign of its decimal magnitude decides.
bool magnitude_overflows(std::string_view number) {
  // Meaningful only for a number already found out of range: 1e5 would also give true here. For
  // 0.00012e400 the first non-zero digit is the fourth of the fraction, so power is -4, and -4 +
  // 400 > 0 means too large.
  size_t p = 0;
  if (p < number.size() && number[p] == '-') ++p;
  int64_t int_digits = 0;
  int64_t first_nonzero = -1;  // power of ten of the first non-zero digit
  int64_t position = 0;
  while (p < number.size() && number[p] >= '0' && number[p] <= '9') {
    if (first_nonzero < 0 && number[p] != '0') first_nonzero = position;
    ++int_digits, ++position, ++p;
  }
  int64_t power = 0;
  bool found = first_nonzero >= 0;
  // The first non-zero digit sets the power: in 123 it has two digits after it, so 3 - 1 - 0 = 2.
  if (found) power = int_digits - 1 - first_nonzero;
  if (p < number.size() && number[p] == '.') {
    ++p;
    int64_t frac = 0;
    while (p < number.size() && number[p] >= '0' && number[p] <= '9') {
      ++frac;
      if (!found && number[p] != '0') {
        found = true;
        power = -frac;
      }
      ++p;
    }
  }
  if (!found) return false;
  int64_t exponent = 0;
  if (p < number.size() && (number[p] == 'e' || number[p] == 'E')) {
    ++p;
    bool negative = false;
    if (p < number.size() && (number[p] == '+' || number[p] == '-')) negative = number[p++] == '-';
    while (p < number.size() && number[p] >= '0' && number[p] <= '9') {
      // The exponent stops growing once it reaches 1000000000, so a very long run of exponent
      // digits cannot overflow it; the remaining digits are still stepped over.
      if (exponent < 1000000000) exponent = exponent * 10 + (number[p] - '0');
      ++p;
    }
    if (negative) exponent = -exponent;
  }
  return power + exponent > 0;
}

std::string describe_number(const JsonNumber& n) {
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      return fmt::format("integer `{}`", n.u);
    case JsonNumber::Kind::Signed:
      return fmt::format("integer `{}`", n.i);
    case JsonNumber::Kind::Double:
      break;
  }
  return "floating point `" + float_text(n.d, kMessageFloat) + "`";
}

}  // namespace

void JsonTokens::fail_eof(const char* message) const {
  throw JsonFailure{message, size_};
}

// The reported byte is the one before the index, hence offset + 1 to point at the character
// itself. The cap covers an offset at the end of the text, where there is no character to point
// at.
void JsonTokens::fail_at_char(size_t offset, std::string message) const {
  throw JsonFailure{std::move(message), std::min(offset + 1, size_)};
}

void JsonTokens::fail_at_index(size_t index, std::string message) const {
  throw JsonFailure{std::move(message), std::min(index, size_)};
}

// The index is the token's own offset, so the error points at the byte before it. read_key has
// already moved on when a member callback runs: in {"a":1,"a":2} the current token is then the
// second ':' at 10, and the closing quote at 9 is reported.
void JsonTokens::fail_duplicate(const char* field) const {
  fail_at_index(at_end() ? size_ : offset(), fmt::format("duplicate field `{}`", field));
}

// The end is tested first because peek() needs a token. read_elements comes here only at the end
// or on a ']', so the last error is reached for objects alone.
void JsonTokens::fail_after_comma(char close) const {
  if (at_end()) fail_eof("EOF while parsing a value");
  if (peek() == close) fail_at_char(offset(), "trailing comma");
  fail_at_char(offset(), "key must be a string");
}

void JsonTokens::fail_invalid_length(int index, const char* expected) const {
  fail_at_char(offset(), fmt::format("invalid length {}, expected {}", index, expected));
}

// The token is scanned before it is described, so a malformed string, literal or number reports
// its own error instead of the type mismatch. Scalars are reported at their last character, while
// for '[' and '{' the index stays at the bracket's offset, which points at the byte before it.
void JsonTokens::fail_invalid_type(const char* expected) {
  if (at_end()) fail_eof("EOF while parsing a value");
  const size_t at = offset();
  std::string what;
  size_t index = at;
  switch (text_[at]) {
    case '"': {
      const size_t close = closing_quote(at);
      unescape(at + 1, close, scratch_);
      what = "string " + quoted(scratch_);
      index = close + 1;
      break;
    }
    case '[':
      what = "sequence";
      break;
    case '{':
      what = "map";
      break;
    case 't':
      // Only the word is compared, not what follows it: truex is still described as a boolean
      // here, whereas check_literal would refuse the x.
      match_literal(at, "true", 4);
      what = "boolean `true`";
      index = at + 4;
      break;
    case 'f':
      match_literal(at, "false", 5);
      what = "boolean `false`";
      index = at + 5;
      break;
    case 'n':
      match_literal(at, "null", 4);
      what = "null";
      index = at + 4;
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const JsonNumber n = scan_number(at);
      what = describe_number(n);
      index = n.end;
      break;
    }
    default:
      fail_at_char(at, "expected value");
  }
  fail_at_index(index, fmt::format("invalid type: {}, expected {}", what, expected));
}

// Starts at 1 because the caller chose the word by its first character. For trve the loop stops at
// k = 2 and reports the v; for tr at the end of the text it reports the end.
void JsonTokens::match_literal(size_t at, const char* word, size_t n) const {
  for (size_t k = 1; k < n; ++k) {
    if (at + k >= size_) fail_eof("EOF while parsing a value");
    if (text_[at + k] != word[k]) fail_at_char(at + k, "expected ident");
  }
}

size_t JsonTokens::closing_quote_before(size_t at, size_t next) const {
  // White space between the string and the next token.
  size_t q = next;
  while (q > at + 1 && is_space(text_[q - 1])) --q;
  // The bound keeps the opening quote from being taken for the closing one when nothing but white
  // space follows it.
  if (q > at + 1 && text_[q - 1] == '"') return q - 1;
  // Otherwise the string is walked from its start. A backslash takes the next byte with it, so an
  // escaped quote does not end the string.
  size_t p = at + 1;
  while (p < size_) {
    if (text_[p] == '"') return p;
    p += text_[p] == '\\' ? 2 : 1;
  }
  fail_eof("EOF while parsing a string");
}

void JsonTokens::find_next_escape(size_t begin) {
  // Needs begin <= size_, as the subtraction is unsigned. With no backslash in the first 65536
  // bytes of a longer text, a search from 0 leaves next_escape_ at 65536 and escape_found_ false,
  // and has_escape resumes there only when a string reaches that far.
  const size_t stretch = std::min(kEscapeLookahead, size_ - begin);
  const void* found = std::memchr(text_ + begin, '\\', stretch);
  // (The end of the text counts as found: nothing lies beyond it.)
  escape_found_ = found != nullptr || begin + stretch == size_;
  next_escape_ = found != nullptr ? static_cast<size_t>(static_cast<const char*>(found) - text_)
                                  : begin + stretch;
  // A poisoned offset nearer than the backslash takes its place, so a string without escapes still
  // goes through unescape and fails there. Without poison the offset is the largest size_t and
  // this never holds.
  if (poison_ >= begin && poison_ < next_escape_) {
    next_escape_ = poison_;
    escape_found_ = true;
  }
}

void JsonTokens::fail_poisoned(size_t begin) const {
  // Errors of the escapes before the fault come first.
  try {
    // The prefix ends exactly at the poison, so the range test in unescape is false and the call
    // does not come back here.
    std::string prefix;
    unescape(begin, poison_, prefix);
  } catch (const JsonFailure& failure) {
    // Errors beyond the poison come only from cutting the string there and are dropped. With the
    // poison at 20, a bad escape character at 11 has index 12 and is thrown on; a backslash at 19
    // gives index 21 and yields to the poison's message.
    if (failure.index <= poison_) throw;
  }
  throw JsonFailure{poison_message_, poison_index_};
}

void JsonTokens::unescape(size_t begin, size_t end, std::string& out) const {
  // One unsigned comparison tests begin <= poison_ < end. For the range 10 to 15, poison at 12
  // gives 2 < 5 and fails; poison at 4 wraps to a huge number and passes, as does kNoOffset.
  if (poison_ - begin < end - begin) fail_poisoned(begin);
  out.clear();
  out.reserve(end - begin);
  size_t p = begin;
  while (p < end) {
    const void* found = std::memchr(text_ + p, '\\', end - p);
    if (found == nullptr) {
      out.append(text_ + p, end - p);
      return;
    }
    const auto backslash = static_cast<size_t>(static_cast<const char*>(found) - text_);
    out.append(text_ + p, backslash - p);
    p = backslash + 1;
    // Content cut right after a backslash ends here, as the prefix in fail_poisoned can. The index
    // end + 1 lies past the cut, which lets that method tell it from a real earlier error.
    if (p >= end) fail_at_index(end + 1, "EOF while parsing a string");
    switch (text_[p]) {
      case '"':
        out.push_back('"');
        break;
      case '\\':
        out.push_back('\\');
        break;
      case '/':
        out.push_back('/');
        break;
      case 'b':
        out.push_back('\b');
        break;
      case 'f':
        out.push_back('\f');
        break;
      case 'n':
        out.push_back('\n');
        break;
      case 'r':
        out.push_back('\r');
        break;
      case 't':
        out.push_back('\t');
        break;
      case 'u': {
        uint32_t cp = hex4(p + 1, end);
        // p stays on the last character of the escape, because the increment at the foot of the
        // loop steps over it.
        p += 4;  // last hex digit
        if (cp >= 0xDC00 && cp <= 0xDFFF) {
          fail_at_index(p + 1, "lone leading surrogate in hex escape");
        }
        if (cp >= 0xD800 && cp <= 0xDBFF) {
          if (p + 1 >= end || text_[p + 1] != '\\') {
            fail_at_index(p + 2, "unexpected end of hex escape");
          }
          if (p + 2 >= end || text_[p + 2] != 'u') {
            fail_at_index(p + 3, "unexpected end of hex escape");
          }
          const uint32_t low = hex4(p + 3, end);
          // Backslash, u and four digits: from the last digit of the first escape to the last of
          // the second.
          p += 6;
          if (low < 0xDC00 || low > 0xDFFF) {
            fail_at_index(p + 1, "lone leading surrogate in hex escape");
          }
          cp = 0x10000 + ((cp - 0xD800) << 10) + (low - 0xDC00);
        }
        append_utf8(out, cp);
        break;
      }
      default:
        fail_at_char(p, "invalid escape");
    }
    ++p;
  }
}

uint32_t JsonTokens::hex4(size_t at, size_t end) const {
  uint32_t value = 0;
  for (size_t k = at; k < at + 4; ++k) {
    // A position at or past end counts as a bad digit, so an escape cut short by the closing quote
    // fails at the first missing digit.
    const int digit = k < end ? hex_value(text_[k]) : -1;
    if (digit < 0) fail_at_char(k, "invalid escape");
    value = value * 16 + static_cast<uint32_t>(digit);
  }
  return value;
}

// Starts over from the first character and applies the full grammar. scan_number sends here what
// its quick path does not settle: a leading zero, a fraction or exponent, more than 19 digits, or
// a negative number below -INT64_MAX.
JsonNumber JsonTokens::scan_number_slow(size_t at) const {
  size_t p = at;
  const bool negative = text_[p] == '-';
  if (negative) {
    ++p;
    if (p == size_) fail_eof("EOF while parsing a value");
  }
  const size_t int_begin = p;
  if (text_[p] == '0') {
    ++p;
    // A leading zero must stand alone: 01 fails at the 1.
    if (p < size_ && is_digit(text_[p])) fail_at_char(p, "invalid number");
  } else if (is_digit(text_[p])) {
    while (p < size_ && is_digit(text_[p])) ++p;
  } else {
    fail_at_char(p, "invalid number");
  }
  const size_t int_end = p;
  bool is_float = false;
  if (p < size_ && text_[p] == '.') {
    ++p;
    if (p == size_) fail_eof("EOF while parsing a value");
    if (!is_digit(text_[p])) fail_at_char(p, "invalid number");
    while (p < size_ && is_digit(text_[p])) ++p;
    is_float = true;
  }
  if (p < size_ && (text_[p] == 'e' || text_[p] == 'E')) {
    ++p;
    if (p < size_ && (text_[p] == '+' || text_[p] == '-')) ++p;
    if (p == size_) fail_eof("EOF while parsing a value");
    if (!is_digit(text_[p])) fail_at_char(p, "invalid number");
    while (p < size_ && is_digit(text_[p])) ++p;
    is_float = true;
  }
  JsonNumber n;
  n.end = p;
  if (!is_float) {
    uint64_t value = 0;
    bool overflow = false;
    for (size_t k = int_begin; k < int_end; ++k) {
      const auto digit = static_cast<uint64_t>(text_[k] - '0');
      // Tested before multiplying, so value never wraps. With value 1844674407370955161 a digit of
      // 5 still fits and gives UINT64_MAX; for a digit of 6 the limit drops to 1844674407370955160
      // and overflow is set.
      if (value > (UINT64_MAX - digit) / 10) {
        overflow = true;
        break;
      }
      value = value * 10 + digit;
    }
    if (!overflow && !negative) {
      n.kind = JsonNumber::Kind::Unsigned;
      n.u = value;
      return n;
    }
    // Zero is left out so that -0 goes on to the double conversion and keeps its sign. The + 1
    // admits 2^63, the magnitude of INT64_MIN.
    if (!overflow && value != 0 && value <= static_cast<uint64_t>(INT64_MAX) + 1) {
      n.kind = JsonNumber::Kind::Signed;
      n.i = static_cast<int64_t>(0 - value);  // modular: 2^63 becomes INT64_MIN
      return n;
    }
    // -0 and integers beyond 64 bits are doubles.
  }
  n.kind = JsonNumber::Kind::Double;
  const auto result = std::from_chars(text_ + at, text_ + p, n.d);
  if (result.ec == std::errc::result_out_of_range) {
    // from_chars reports too large and too small alike, so the text decides: 1e400 is an error,
    // while 1e-400 becomes 0.0 and -1e-400 becomes -0.0.
    if (magnitude_overflows(std::string_view(text_ + at, p - at))) {
      fail_at_index(p, "number out of range");
    }
    n.d = negative ? -0.0 : 0.0;
  } else if (result.ec != std::errc() || result.ptr != text_ + p) {
    fail_at_char(at, "invalid number");
  }
  return n;
}

int64_t JsonTokens::read_signed(const char* expected, int64_t min, int64_t max) {
  if (at_end()) fail_eof("EOF while parsing a value");
  const char c = peek();
  if (c != '-' && !is_digit(c)) fail_invalid_type(expected);
  const JsonNumber n = scan_number(offset());
  int64_t value = 0;
  // Each integer kind needs only one bound: unsigned values are never below zero, and signed ones
  // come only from a minus sign. The cast of max relies on it not being negative. For an i32,
  // 3000000000 exceeds 2147483647 and fails. Doubles are refused whatever their value, so 1.0 and
  // -0 fail too.
  switch (n.kind) {
    case JsonNumber::Kind::Unsigned:
      if (n.u > static_cast<uint64_t>(max)) {
        fail_at_index(n.end,
                      fmt::format("invalid value: integer `{}`, expected {}", n.u, expected));
      }
      value = static_cast<int64_t>(n.u);
      break;
    case JsonNumber::Kind::Signed:
      if (n.i < min) {
        fail_at_index(n.end,
                      fmt::format("invalid value: integer `{}`, expected {}", n.i, expected));
      }
      value = n.i;
      break;
    case JsonNumber::Kind::Double:
      fail_at_index(n.end, fmt::format("invalid type: floating point `{}`, expected {}",
                                       float_text(n.d, kMessageFloat), expected));
  }
  // Comes after the range checks, so a number that is both out of range and followed by a stray
  // character reports the range.
  check_value_end(n.end);
  advance();
  return value;
}

// Strings, objects and arrays consume their own tokens and return; literals and numbers break out
// to the shared advance() at the end. Nesting is bounded by enter(), which the object and array
// walkers call before recursing.
void JsonTokens::read_value(JsonValue& out) {
  if (at_end()) fail_eof("EOF while parsing a value");
  const size_t at = offset();
  switch (text_[at]) {
    case '"':
      // (A text read again keeps its memory.)
      if (auto* text = std::get_if<std::string>(&out.value)) {
        read_string(*text);
      } else {
        read_string(out.value.emplace<std::string>());
      }
      return;
    case '{':
      read_object(out.value.emplace<JsonValue::Object>());
      return;
    case '[': {
      auto& items = out.value.emplace<JsonValue::Array>();
      read_elements([&] {
        if (items.empty()) items.reserve(4);  // small lists are the rule: no regrowing
        // The nested read fills the new element in place; items does not grow until that read
        // returns, so the reference stays valid.
        read_value(items.emplace_back());
      });
      return;
    }
    case 't':
      check_literal(at, "true", 4);
      out.value.emplace<bool>(true);
      break;
    case 'f':
      check_literal(at, "false", 5);
      out.value.emplace<bool>(false);
      break;
    case 'n':
      check_literal(at, "null", 4);
      out.value.emplace<std::monostate>();
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9': {
      const JsonNumber n = scan_number(at);
      check_value_end(n.end);
      switch (n.kind) {
        case JsonNumber::Kind::Unsigned:
          out.value.emplace<uint64_t>(n.u);
          break;
        case JsonNumber::Kind::Signed:
          out.value.emplace<int64_t>(n.i);
          break;
        case JsonNumber::Kind::Double:
          out.value.emplace<double>(n.d);
          break;
      }
      break;
    }
    default:
      fail_at_char(at, "expected value");
  }
  advance();
}

void JsonTokens::read_object(JsonValue::Object& out) {
  read_members([&](std::string_view key) {
    if (out.empty()) out.reserve(4);  // small objects are the rule: no regrowing
    // The member is built from key before the value is read: a key with escapes is a view of
    // key_scratch_, which the keys of a nested object would overwrite.
    auto& member = out.emplace_back(std::piecewise_construct, std::forward_as_tuple(key),
                                    std::forward_as_tuple());
    colon();
    read_value(member.second);
  });
  // Repeated keys are all appended first and resolved here: {"b":1,"a":2,"b":3} ends as a = 2, b =
  // 3.
  sort_members(out);
}

void JsonTokens::next_window() {
  const StructuralIndexer::Index index = windows_->next_window();
  // Clearing the pointer on the last window makes the next end_ the true end, so advance() stops
  // asking for more. On a refused window the throw comes before tok_ and end_ change.
  if (!index.more) windows_ = nullptr;
  if (index.outcome != StructuralIndexer::Outcome::Indexed) throw IndexRefused{index};
  tok_ = index.first;
  end_ = index.last;
}

// Looks only at the current window and does not move the cursor. after is set only along with a
// non-empty result. The two kinds of bracket share one counter, so a '{' closed by ']' also counts
// as closed; for [{}] the depth runs 1, 2, 1, 0.
std::string_view JsonTokens::container_text(const uint32_t*& after) const {
  if (poison_ != kNoOffset || tok_ == end_) return {};
  const size_t begin = *tok_;
  if (text_[begin] != '{' && text_[begin] != '[') return {};
  int depth = 0;
  for (const uint32_t* tok = tok_; tok != end_; ++tok) {
    const char c = text_[*tok];
    if (c == '{' || c == '[') {
      ++depth;
    } else if ((c == '}' || c == ']') && --depth == 0) {
      after = tok + 1;
      return {text_ + begin, *tok + 1 - begin};
    }
  }
  return {};
}

void JsonTokens::skip_value() {
  if (at_end()) fail_eof("EOF while parsing a value");
  const size_t at = offset();
  switch (text_[at]) {
    case '"': {
      const size_t close = closing_quote(at);
      // The unescaped text is thrown away; the call is made for its errors. Strings with neither
      // backslash nor poison need no further look.
      if (has_escape(at + 1, close)) unescape(at + 1, close, scratch_);
      break;
    }
    case '{':
      // The key is ignored but has already been checked by read_key. Repeated keys pass unnoticed.
      read_members([&](std::string_view) {
        colon();
        skip_value();
      });
      return;
    case '[':
      read_elements([&] { skip_value(); });
      return;
    case 't':
      check_literal(at, "true", 4);
      break;
    case 'f':
      check_literal(at, "false", 5);
      break;
    case 'n':
      check_literal(at, "null", 4);
      break;
    case '-':
    case '0':
    case '1':
    case '2':
    case '3':
    case '4':
    case '5':
    case '6':
    case '7':
    case '8':
    case '9':
      // Dropped numbers meet the same grammar and range rules as kept ones, so a skipped 1e999
      // still fails.
      check_value_end(scan_number(at).end);
      break;
    default:
      fail_at_char(at, "expected value");
  }
  advance();
}

// Unlike read_elements, this leaves depth_ alone.
void JsonTokens::end_record_elements() {
  if (at_end()) fail_eof("EOF while parsing a list");
  const char c = peek();
  if (c == ']') {
    advance();
    return;
  }
  if (c == ',') {
    advance();
    if (at_end()) fail_eof("trailing characters");
    if (peek() == ']') fail_at_char(offset(), "trailing comma");
  }
  // After a comma the cursor already stands on the extra element, so that is what gets reported:
  // in [1,2,3] read as a record of two, the error points at the 3, not at the comma before it.
  fail_at_char(offset(), "trailing characters");
}

}  // namespace vandrel
