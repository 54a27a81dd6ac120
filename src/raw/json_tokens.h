// Strict JSON reading over the structural index of simdjson's first stage: the cursor walks
// the tokens one by one and checks every one of them (structure, strings, escapes, numbers,
// literals, nesting), so nothing is accepted unread. Errors are thrown as JsonFailure with
// the byte index their line/column is computed from. Used by the Jaeger document reader.
#pragma once

#include <algorithm>
#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <limits>
#include <string>
#include <string_view>

#include "raw/json_value.h"
#include "raw/structural_index.h"

namespace vandrel {

// An error inside the reader. The reported position is that of the byte just before
// `index` (a column is the number of bytes from the start of its line up to `index`).
struct JsonFailure {
  std::string message;
  size_t index = 0;
};

// A number as JSON gives it: non-negative integers as unsigned, negative ones as signed,
// everything else (fractions, exponents, -0, integers beyond 64 bits) as double.
struct JsonNumber {
  enum class Kind : uint8_t { Unsigned, Signed, Double };
  Kind kind = Kind::Unsigned;
  uint64_t u = 0;
  int64_t i = 0;
  double d = 0;
  size_t end = 0;  // offset just after the number's last character
};

namespace json_detail {
// Characters at which a number or literal may end.
struct DelimiterTable {
  bool is[256] = {};
};
constexpr DelimiterTable make_delimiters() {
  DelimiterTable t;
  for (unsigned char c : std::string_view(" \t\n\r,:[]{}\"")) t.is[c] = true;
  return t;
}
inline constexpr DelimiterTable kDelimiters = make_delimiters();
}  // namespace json_detail

class JsonTokens {
 public:
  static constexpr int kMaxDepth = 128;
  static constexpr size_t kNoOffset = std::numeric_limits<size_t>::max();

  // `first`/`last`: the structural index (token offsets) of `text`.
  JsonTokens(const char* text, size_t size, const uint32_t* first, const uint32_t* last)
      : text_(text), size_(size), tok_(first), end_(last) {}

  // A fault inside a string that the first stage refused: the string holding `offset` fails
  // with `message`, reported at `index`, when it is read.
  void set_poison(size_t offset, size_t index, const char* message) {
    poison_ = offset;
    poison_index_ = index;
    poison_message_ = message;
  }

  // The index goes on in windows of `indexer`, whose first window the cursor was made with
  // (`index.more` set): at the end of each window the next one is indexed. A window that the
  // first stage refuses throws IndexRefused.
  void continue_in_windows(StructuralIndexer& indexer) { windows_ = &indexer; }
  // Whether windows follow the current one.
  bool windows_follow() const { return windows_ != nullptr; }
  struct IndexRefused {
    StructuralIndexer::Index index;
  };

  bool at_end() const { return tok_ == end_; }
  // The current token and the end of the index.
  const uint32_t* position() const { return tok_; }
  const uint32_t* end() const { return end_; }
  char peek() const { return text_[*tok_]; }  // only when !at_end()
  size_t offset() const { return *tok_; }     // only when !at_end()
  [[gnu::always_inline]] void advance() {
    if (++tok_ == end_ && windows_ != nullptr) next_window();
  }

  [[noreturn]] void fail_eof(const char* message) const;
  [[noreturn]] void fail_at_char(size_t offset, std::string message) const;
  [[noreturn]] void fail_at_index(size_t index, std::string message) const;
  // "invalid type: <what the current token is>, expected <expected>".
  [[noreturn]] void fail_invalid_type(const char* expected);
  [[noreturn]] void fail_duplicate(const char* field) const;
  // After a ',' in an object ('}') or array (']'): the end of the text, the closing
  // bracket, or (objects) anything but a key.
  [[noreturn]] void fail_after_comma(char close) const;

  [[gnu::always_inline]] void enter(size_t at) {
    if (++depth_ > kMaxDepth) fail_at_char(at, "recursion limit exceeded");
  }
  void leave() { --depth_; }

  // ':' after a key; the value that follows sits in an object.
  [[gnu::always_inline]] void colon() {
    if (at_end()) fail_eof("EOF while parsing an object");
    if (peek() != ':') fail_at_char(offset(), "expected `:`");
    advance();
    after_value_ = kInObject;
  }

  // The current token is a string: its content goes to `out` (escapes resolved).
  [[gnu::always_inline]] void read_string(std::string& out) {
    const size_t at = offset();
    const size_t close = closing_quote(at);
    if (!has_escape(at + 1, close)) {
      // (clear + append takes a shorter path than assign)
      out.clear();
      out.append(text_ + at + 1, close - at - 1);
    } else {
      unescape(at + 1, close, out);
    }
    advance();
  }

  // The current token is a key: its content, valid until the next key is read.
  [[gnu::always_inline]] std::string_view read_key() {
    const size_t at = offset();
    const size_t close = closing_quote(at);
    advance();
    if (!has_escape(at + 1, close)) return {text_ + at + 1, close - at - 1};
    unescape(at + 1, close, key_scratch_);
    return key_scratch_;
  }

  // Text field: a JSON string, nothing else.
  [[gnu::always_inline]] void read_text(std::string& out) {
    if (at_end()) fail_eof("EOF while parsing a value");
    if (peek() != '"') fail_invalid_type("a string");
    read_string(out);
  }

  // A null at the current token is consumed (true); anything else is left (false).
  bool take_null() {
    if (at_end() || peek() != 'n') return false;
    check_literal(offset(), "null", 4);
    advance();
    return true;
  }

  int64_t read_i64() { return read_signed("i64", INT64_MIN, INT64_MAX); }
  int32_t read_i32() { return static_cast<int32_t>(read_signed("i32", INT32_MIN, INT32_MAX)); }

  // The text of the object or array at the current token, found by matching brackets in
  // the structural index, unchecked; empty when it does not close or a fault of the first
  // stage was handed over. `after` is then the token that follows it.
  std::string_view container_text(const uint32_t*& after) const;
  // Moves to `after` of container_text(): only for a text read (so checked) before, at the
  // same place of a document.
  void skip_read_before(const uint32_t* after) {
    tok_ = after;
    if (tok_ == end_ && windows_ != nullptr) next_window();
  }

  // Any JSON value, kept as a generic value / checked and dropped.
  void read_value(JsonValue& out);
  void skip_value();
  // The object at the current token as generic members, ordered by key (the later of
  // repeated keys stays).
  void read_object(JsonValue::Object& out);
  // Orders (key, value) members byte-wise by key; of repeated keys the later one stays.
  template <class Members>
  static void sort_members(Members& members) {
    const auto key_less = [](const auto& a, const auto& b) { return a.first < b.first; };
    bool ordered = true;
    for (size_t i = 1; i < members.size() && ordered; ++i) {
      ordered = key_less(members[i - 1], members[i]);
    }
    if (ordered) return;
    std::stable_sort(members.begin(), members.end(), key_less);
    // Of equal keys (now adjacent, in document order) the last one stays.
    size_t kept = 0;
    for (size_t i = 0; i < members.size(); ++i) {
      if (i + 1 < members.size() && members[i].first == members[i + 1].first) continue;
      if (kept != i) members[kept] = std::move(members[i]);
      ++kept;
    }
    members.erase(members.begin() + static_cast<std::ptrdiff_t>(kept), members.end());
  }

  // Members of the object at the current token ('{'): `member(key)` must call colon() and
  // read the value. Returns the offset of the closing '}'.
  template <class Member>
  size_t read_members(Member&& member) {
    const size_t at = offset();
    enter(at);
    advance();
    if (at_end()) fail_eof("EOF while parsing an object");
    if (peek() != '}') {
      for (;;) {
        if (peek() != '"') fail_at_char(offset(), "key must be a string");
        member(read_key());
        if (at_end()) fail_eof("EOF while parsing an object");
        const char c = peek();
        if (c == ',') {
          advance();
          if (!at_end() && peek() == '"') continue;
          fail_after_comma('}');
        }
        if (c != '}') fail_at_char(offset(), "expected `,` or `}`");
        break;
      }
    }
    const size_t close = offset();
    advance();
    leave();
    return close;
  }

  // Elements of the array at the current token ('['): `element()` reads one value.
  template <class Element>
  void read_elements(Element&& element) {
    const size_t at = offset();
    enter(at);
    advance();
    if (at_end()) fail_eof("EOF while parsing a list");
    if (peek() != ']') {
      for (;;) {
        after_value_ = kInArray;
        element();
        if (at_end()) fail_eof("EOF while parsing a list");
        const char c = peek();
        if (c == ',') {
          advance();
          if (!at_end() && peek() != ']') continue;
          fail_after_comma(']');
        }
        if (c != ']') fail_at_char(offset(), "expected `,` or `]`");
        break;
      }
    }
    advance();
    leave();
  }

  // The separator before element `index` (> 0) of a record given as an array; a ']' there
  // is "invalid length index, expected <expected>".
  void next_record_element(int index, const char* expected) {
    if (at_end()) fail_eof("EOF while parsing a list");
    const char c = peek();
    if (c == ',') {
      advance();
      if (at_end()) fail_eof("EOF while parsing a value");
      if (peek() == ']') fail_at_char(offset(), "trailing comma");
    } else if (c == ']') {
      fail_invalid_length(index, expected);
    } else {
      fail_at_char(offset(), "expected `,` or `]`");
    }
    after_value_ = kInArray;
  }
  // The first element of a record given as an array (just after '[').
  void first_record_element(const char* expected) {
    if (at_end()) fail_eof("EOF while parsing a list");
    if (peek() == ']') fail_invalid_length(0, expected);
    after_value_ = kInArray;
  }
  // After the last field of a record given as an array: only ']' may follow.
  void end_record_elements();
  [[noreturn]] void fail_invalid_length(int index, const char* expected) const;

  // Nothing but white space may follow the document.
  void expect_document_end() {
    if (!at_end()) fail_at_char(offset(), "trailing characters");
  }

  static constexpr const char* kInArray = "expected `,` or `]`";
  static constexpr const char* kInObject = "expected `,` or `}`";
  static constexpr const char* kAtTop = "trailing characters";

 private:
  // Offset of the quote closing the string whose opening quote is at `at`.
  size_t closing_quote(size_t at) const {
    // The next token follows the closing quote, mostly right away.
    const size_t next = (tok_ + 1 != end_) ? tok_[1] : size_;
    if (text_[next - 1] == '"' && next - 1 > at) return next - 1;
    return closing_quote_before(at, next);
  }
  size_t closing_quote_before(size_t at, size_t next) const;

  // Resolves the escapes of the content [begin, end) into `out`; a string holding the
  // poisoned fault fails here.
  void unescape(size_t begin, size_t end, std::string& out) const;
  uint32_t hex4(size_t at, size_t end) const;
  [[noreturn]] void fail_poisoned(size_t begin) const;

  // Whether [begin, end) needs unescaping: holds a backslash (or the poisoned fault).
  // Strings are read front to back, so the next such place of the text is looked up once
  // and kept: one search per escaped string, not one per string. The search looks ahead a
  // stretch at a time, so that it does not read far beyond the reading (the pages of a large
  // text behind the reading may be given back, and are not to be read in again ahead of it).
  bool has_escape(size_t begin, size_t end) {
    if (next_escape_ < begin) find_next_escape(begin);
    while (!escape_found_ && next_escape_ < end) find_next_escape(next_escape_);
    return next_escape_ < end;
  }
  void find_next_escape(size_t begin);
  static constexpr size_t kEscapeLookahead = size_t{64} << 10;
  static bool is_space(char c) { return c == ' ' || c == '\n' || c == '\r' || c == '\t'; }
  static bool is_digit(char c) { return c >= '0' && c <= '9'; }
  // Eight ASCII digits in a little-endian word, and their value.
  static bool are_eight_digits(uint64_t w) {
    if constexpr (std::endian::native != std::endian::little) return false;
    return (((w & 0xF0F0F0F0F0F0F0F0) | (((w + 0x0606060606060606) & 0xF0F0F0F0F0F0F0F0) >> 4)) ==
            0x3333333333333333);
  }
  static uint64_t eight_digits_value(uint64_t w) {
    w = (w & 0x0F0F0F0F0F0F0F0F) * 2561 >> 8;
    w = (w & 0x00FF00FF00FF00FF) * 6553601 >> 16;
    return (w & 0x0000FFFF0000FFFF) * 42949672960001 >> 32;
  }

  // A number or literal must end where a token may start.
  void check_value_end(size_t end) const {
    if (end < size_ && !json_detail::kDelimiters.is[static_cast<unsigned char>(text_[end])]) {
      fail_at_char(end, after_value_);
    }
  }
  void check_literal(size_t at, const char* word, size_t n) const {
    if (size_ - at < n || std::memcmp(text_ + at, word, n) != 0) match_literal(at, word, n);
    check_value_end(at + n);
  }
  // Fails at the first character that differs from `word` (its first one matches).
  void match_literal(size_t at, const char* word, size_t n) const;

  // Scans the number at `at` (grammar and double range checked); the token is not consumed.
  JsonNumber scan_number(size_t at) const {
    size_t p = at;
    const bool negative = text_[p] == '-';
    if (negative) ++p;
    if (p < size_ && text_[p] >= '1' && text_[p] <= '9') {
      uint64_t value = 0;
      const size_t digits_begin = p;
      // Eight digits at a time (timestamps have 16), at most 19 digits in all.
      while (p + 8 <= size_ && p - digits_begin <= 8) {
        uint64_t chunk;
        std::memcpy(&chunk, text_ + p, 8);
        if (!are_eight_digits(chunk)) break;
        value = value * 100000000 + eight_digits_value(chunk);
        p += 8;
      }
      while (p < size_ && is_digit(text_[p]) && p - digits_begin < 19) {
        value = value * 10 + static_cast<uint64_t>(text_[p++] - '0');
      }
      if (p == size_ || (!is_digit(text_[p]) && text_[p] != '.' && (text_[p] | 0x20) != 'e')) {
        JsonNumber n;
        n.end = p;
        if (!negative) {
          n.u = value;
          return n;
        }
        if (value <= static_cast<uint64_t>(INT64_MAX)) {
          n.kind = JsonNumber::Kind::Signed;
          n.i = -static_cast<int64_t>(value);
          return n;
        }
      }
    }
    return scan_number_slow(at);
  }
  JsonNumber scan_number_slow(size_t at) const;

  int64_t read_signed(const char* expected, int64_t min, int64_t max);

  const char* text_;
  size_t size_;
  // Moves to the first token of the next window, if there is one.
  [[gnu::noinline]] void next_window();

  const uint32_t* tok_;
  const uint32_t* end_;
  StructuralIndexer* windows_ = nullptr;  // while windows follow the current one
  int depth_ = 0;
  // The error for a stray character right after a number or literal: depends on whether
  // the value sits in an array, an object or at the top.
  const char* after_value_ = kAtTop;
  // The next backslash or poisoned fault, or (escape_found_ false) the end of the stretch
  // searched, before which there is none.
  size_t next_escape_ = 0;
  bool escape_found_ = false;
  size_t poison_ = kNoOffset;
  size_t poison_index_ = 0;
  const char* poison_message_ = nullptr;
  std::string key_scratch_;
  std::string scratch_;
};

}  // namespace vandrel
