#include "utils/utf8.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>

namespace vandrel {
namespace {

std::string fffd(int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += kUtf8Replacement;
  return out;
}

// Characters of each length before the bytes under test: decoding must find them where they
// stand inside a text too.
const std::string kBefore = "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80";

// The lowest and highest character of each length, and those around the surrogates.
const std::pair<std::string, char32_t> kWellFormed[] = {
    {"A", 'A'},
    {std::string("\0", 1), 0},
    {"\x7F", 0x7F},
    {"\xC2\x80", 0x80},
    {"\xDF\xBF", 0x7FF},
    {"\xE0\xA0\x80", 0x800},
    {"\xE2\x82\xAC", 0x20AC},
    {"\xED\x9F\xBF", 0xD7FF},
    {"\xEE\x80\x80", 0xE000},
    {"\xEF\xBF\xBF", 0xFFFF},
    {"\xF0\x90\x80\x80", 0x10000},
    {"\xF4\x8F\xBF\xBF", 0x10FFFF},
};

TEST(Utf8, DecodesAndEncodesWellFormedSequences) {
  for (const auto& [bytes, code_point] : kWellFormed) {
    const std::string shown = testing::PrintToString(bytes);
    const std::string text = kBefore + bytes;
    for (const Utf8Char c : {decode_utf8(bytes, 0), decode_utf8(text, kBefore.size())}) {
      EXPECT_EQ(c.code_point, code_point) << shown;
      EXPECT_EQ(c.length, bytes.size()) << shown;
    }
    EXPECT_TRUE(is_valid_utf8(text)) << shown;
    EXPECT_EQ(lossy_utf8(text), text) << shown;
    std::string out = "x";
    append_utf8(out, code_point);
    EXPECT_EQ(out, "x" + bytes) << shown;
  }
}

// Malformed bytes and their lossy form.
const std::pair<std::string, std::string> kMalformed[] = {
    // A byte that cannot start a sequence is replaced alone.
    {"\x80", fffd(1)},
    {"\xBF"
     "a",
     fffd(1) + "a"},
    {"\xFF", fffd(1)},
    {"\xC0\x80", fffd(2)},  // overlong forms
    {"\xC1\xBF", fffd(2)},
    {"\xE0\x9F\xBF", fffd(3)},
    {"\xF0\x8F\xBF\xBF", fffd(4)},
    {"\xED\xA0\x80", fffd(3)},      // surrogate
    {"\xF4\x90\x80\x80", fffd(4)},  // past U+10FFFF
    {"\xF5\x80\x80\x80", fffd(4)},
    // The well-formed start of a sequence that stops early is replaced as one.
    {"\xC3", fffd(1)},
    {"\xE2\x82", fffd(1)},
    {"\xF0\x9F\x98"
     "A",
     fffd(1) + "A"},
    {"\xE2\x82\xC3\xA9", fffd(1) + "\xC3\xA9"},
};

TEST(Utf8, RefusesAndRepairsMalformedBytes) {
  for (const auto& [bytes, lossy] : kMalformed) {
    const std::string shown = testing::PrintToString(bytes);
    const std::string text = kBefore + bytes;
    EXPECT_EQ(decode_utf8(bytes, 0).length, 0u) << shown;
    EXPECT_EQ(decode_utf8(text, kBefore.size()).length, 0u) << shown;
    EXPECT_EQ(utf8_sequence_length(bytes, 0), 0u) << shown;
    EXPECT_FALSE(is_valid_utf8(text)) << shown;
    EXPECT_EQ(lossy_utf8(text), kBefore + lossy) << shown;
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
