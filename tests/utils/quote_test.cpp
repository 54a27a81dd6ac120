#include "utils/quote.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(Quoted, EscapesAndNonPrintableCharacters) {
  const std::pair<std::string, std::string> cases[] = {
      {"abc", "\"abc\""},
      {"a\"b\\c", "\"a\\\"b\\\\c\""},
      {"\n\r\t", "\"\\n\\r\\t\""},
      {std::string("a\0b", 3), "\"a\\0b\""},
      {"\x01\x7f", "\"\\u{1}\\u{7f}\""},
      {"it's", "\"it's\""},
      {"caf\xC3\xA9", "\"caf\xC3\xA9\""},            // é printable
      {"\xC2\xA0", "\"\\u{a0}\""},                   // no-break space (Zs)
      {"e\xCC\x81", "\"e\\u{301}\""},                // combining acute (Grapheme_Extend)
      {"\xE2\x80\x8B", "\"\\u{200b}\""},             // zero-width space (Cf)
      {"\xF0\x9F\x98\x80", "\"\xF0\x9F\x98\x80\""},  // emoji printable
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(quoted(text), expected) << text;
}

// A single quote is escaped here, though quoted leaves it bare. Bytes that are not UTF-8 become \x
// escapes one by one.
TEST(QuotedPath, SingleQuotesAndInvalidBytes) {
  EXPECT_EQ(quoted_path("/tmp/it's.json"), "\"/tmp/it\\'s.json\"");
  EXPECT_EQ(quoted_path("/tmp/a\xFF\xFE.json"), "\"/tmp/a\\xFF\\xFE.json\"");
}

}  // namespace
}  // namespace vandrel
