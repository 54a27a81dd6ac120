/*
 * Checks how text bound for a console is escaped, first appended to a string and then written to a
 * stdio stream. Each table entry goes through both the appending function and the scan for the
 * first byte to escape, so the two have to agree on what may stand.
 */
#include "utils/console_text.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace vandrel {
namespace {

using namespace std::string_literals;

std::string shown(const std::string& text) {
  std::string out = "[";
  append_console_text(out, text);
  return out + "]";
}

TEST(ConsoleText, ControlCharactersAndMalformedBytesAreEscaped) {
  struct Case {
    std::string text;
    std::string expected;  // between the brackets
  };
  // A hex escape takes in every hex digit after it, so a literal is split where the next character
  // is one: "\x9b" "b" is two bytes. The s suffix keeps what follows a NUL.
  const Case cases[] = {
      {"plain text, \\ and \"quotes\" stay", "plain text, \\ and \"quotes\" stay"},
      {"esc\x1b[31m bel\x07", "esc\\u001b[31m bel\\u0007"},
      {"nul\0x"s, "nul\\u0000x"},
      {"line\nfeed\r\ttab", "line\\u000afeed\\u000d\\u0009tab"},
      {"\x1f\x7f", "\\u001f\\u007f"},
      // C1 controls, well-formed: the code point; U+00A0 and above stand.
      {"\xc2\x80\xc2\x9b\xc2\x9f\xc2\xa0", "\\u0080\\u009b\\u009f\xc2\xa0"},
      {"\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80", "\xc3\xa9 \xe2\x82\xac \xf0\x9f\x98\x80"},
      // Not UTF-8: each byte of its own, the lone 0x9B among them.
      {"a\x9b"
       "b",
       "a\\x9bb"},
      {"\xff\xc0\xaf", "\\xff\\xc0\\xaf"},
      {"cut \xe2\x82", "cut \\xe2\\x82"},
      {"\xed\xa0\x80", "\\xed\\xa0\\x80"},  // a surrogate
      // Past and across the eight-byte steps of the scan.
      {"0123456789abcdef\x1b", "0123456789abcdef\\u001b"},
      {"0123456\x07"
       "89abcdef",
       "0123456\\u000789abcdef"},
      {"0123456\xc2\x85"
       "9abcdef",
       "0123456\\u00859abcdef"},
      {"", ""},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(shown(c.text), "[" + c.expected + "]") << c.text;
    // The scan returns the text's size when nothing needs escaping, which is just when the
    // expected form equals the text.
    EXPECT_EQ(console_escape_start(c.text) == c.text.size(), c.text == c.expected) << c.text;
  }
  EXPECT_EQ(console_escape_start("abcdefghij\x1b"), 10u);
}

TEST(ConsoleText, WrittenToAStreamAsShown) {
  char* data = nullptr;
  size_t size = 0;
  std::FILE* stream = open_memstream(&data, &size);
  write_console_text(stream, "clean ");
  write_console_text(stream,
                     "a\x1b"
                     "b");
  // Closing brings data and size up to date; the buffer outlives the stream and is freed by hand.
  std::fclose(stream);
  EXPECT_EQ(std::string(data, size), "clean a\\u001bb");
  std::free(data);
}

}  // namespace
}  // namespace vandrel
