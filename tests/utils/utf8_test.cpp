#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vandrel {
namespace {

constexpr char32_t kMalformed = 0xFFFFFFFF;

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kUtf8Replacement;
  return out;
}

// One sequence at the start of the bytes: what decoding finds there, and the lossy form of
// the whole bytes (a valid text is its own lossy form).
struct SequenceCase {
  std::string bytes;
  char32_t code_point;  // kMalformed when the first sequence is not well-formed
  size_t length;
  std::string lossy;
};

const SequenceCase kSequences[] = {
    {"A", 'A', 1, "A"},
    {std::string("\0", 1), 0, 1, std::string("\0", 1)},
    {"\x7F", 0x7F, 1, "\x7F"},
    {"\xC2\x80", 0x80, 2, "\xC2\x80"},
    {"\xC3\xA9", 0xE9, 2, "\xC3\xA9"},
    {"\xDF\xBF", 0x7FF, 2, "\xDF\xBF"},
    {"\xE0\xA0\x80", 0x800, 3, "\xE0\xA0\x80"},
    {"\xE2\x82\xAC", 0x20AC, 3, "\xE2\x82\xAC"},
    {"\xED\x9F\xBF", 0xD7FF, 3, "\xED\x9F\xBF"},
    {"\xEE\x80\x80", 0xE000, 3, "\xEE\x80\x80"},
    {"\xEF\xBF\xBF", 0xFFFF, 3, "\xEF\xBF\xBF"},
    {"\xF0\x90\x80\x80", 0x10000, 4, "\xF0\x90\x80\x80"},
    {"\xF0\x9F\x98\x80", 0x1F600, 4, "\xF0\x9F\x98\x80"},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF, 4, "\xF4\x8F\xBF\xBF"},
    // A byte that cannot start a sequence is replaced alone.
    {"\x80", kMalformed, 0, fffd(1)},
    {"\xBF"
     "a",
     kMalformed, 0, fffd(1) + "a"},
    {"\xFF", kMalformed, 0, fffd(1)},
    {"\xC0\x80", kMalformed, 0, fffd(2)},  // overlong forms
    {"\xC1\xBF", kMalformed, 0, fffd(2)},
    {"\xE0\x9F\xBF", kMalformed, 0, fffd(3)},
    {"\xF0\x8F\xBF\xBF", kMalformed, 0, fffd(4)},
    {"\xED\xA0\x80", kMalformed, 0, fffd(3)},      // surrogate
    {"\xF4\x90\x80\x80", kMalformed, 0, fffd(4)},  // past U+10FFFF
    {"\xF5\x80\x80\x80", kMalformed, 0, fffd(4)},
    // The well-formed start of a sequence that stops early is replaced as one.
    {"\xC3", kMalformed, 0, fffd(1)},
    {"\xE2\x82", kMalformed, 0, fffd(1)},
    {"\xF0\x9F\x98"
     "A",
     kMalformed, 0, fffd(1) + "A"},
    {"\xE2\x82"
     "\xC3\xA9",
     kMalformed, 0, fffd(1) + "\xC3\xA9"},
};

TEST(Utf8, DecodesValidatesAndRepairs) {
  for (const SequenceCase& c : kSequences) {
    const std::string shown = testing::PrintToString(c.bytes);
    const Utf8Char ch = decode_utf8(c.bytes, 0);
    EXPECT_EQ(ch.length, c.length) << shown;
    if (c.code_point != kMalformed) {
      EXPECT_EQ(ch.code_point, c.code_point) << shown;
    }
    EXPECT_EQ(utf8_sequence_length(c.bytes, 0), c.bytes[0] & 0x80 ? c.length : 0) << shown;
    EXPECT_EQ(is_valid_utf8(c.bytes), c.lossy == c.bytes) << shown;
    EXPECT_EQ(lossy_utf8(c.bytes), c.lossy) << shown;
    // Inside a text, after a character of each length.
    const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80" + c.bytes;
    EXPECT_EQ(decode_utf8(text, text.size() - c.bytes.size()).length, c.length) << shown;
    EXPECT_EQ(lossy_utf8(text), text.substr(0, text.size() - c.bytes.size()) + c.lossy) << shown;
  }
}

TEST(Utf8, EncodesWhatItDecodes) {
  for (const SequenceCase& c : kSequences) {
    if (c.code_point == kMalformed) continue;
    std::string out = "x";
    append_utf8(out, c.code_point);
    EXPECT_EQ(out, "x" + c.bytes) << testing::PrintToString(c.bytes);
  }
}

TEST(Utf8, BytesOfTheFirstCharacters) {
  const std::string text = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80z";  // 1 + 2 + 3 + 4 + 1 bytes
  const size_t expected[] = {0, 1, 3, 6, 10, 11, 11};
  for (size_t count = 0; count < std::size(expected); ++count) {
    EXPECT_EQ(utf8_bytes_of_first_chars(text, count), expected[count]) << count;
  }
  EXPECT_EQ(utf8_bytes_of_first_chars("", 3), 0u);
}

TEST(Utf8, TrimsUnicodeWhiteSpace) {
  const std::pair<std::string, std::string> cases[] = {
      {"", ""},
      {" \t\n\v\f\r", ""},
      {"  a b\t", "a b"},
      {"\xC2\xA0x\xC2\x85", "x"},                      // no-break space, next line
      {"\xE3\x80\x80x\xE2\x80\xA8\xE2\x80\x83", "x"},  // ideographic space; line sep.; em space
      {"\xE1\x9A\x80x\xE2\x80\xAF\xE2\x81\x9F", "x"},  // ogham space; narrow nbsp; math space
      {"\xE2\x80\x8Bx\xE2\x80\x8B", "\xE2\x80\x8Bx\xE2\x80\x8B"},  // zero-width space is not
      {" \xF0\x9F\x98\x80 ", "\xF0\x9F\x98\x80"},
      {"\xC3\xA9 ", "\xC3\xA9"},
      // A malformed byte is text: trimming stops at it, also where its bits would read as
      // white space.
      {"\xC0\xA0x", "\xC0\xA0x"},
      {" x\x80 ", "x\x80"},
      {" \x85x", "\x85x"},
      {"x\xE2\x80", "x\xE2\x80"},
      {"x\xF8\x82\x80\x80", "x\xF8\x82\x80\x80"},
  };
  for (const auto& [text, trimmed] : cases) {
    EXPECT_EQ(trim_unicode_white_space(text), trimmed) << testing::PrintToString(text);
  }
}

}  // namespace
}  // namespace vandrel
