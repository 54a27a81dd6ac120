/*
 * Pins the exact bytes that the escaping functions give for markup characters, control characters,
 * invalid UTF-8 and right-to-left text.
 */
#include "stats/file/html/escape.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(HtmlEscape, MarkupCharactersBecomeReferencesAndOtherTextStays) {
  // The length 12 keeps the text from ending at its NUL byte, and the literals are split after
  // \x07 because a hex escape would take the following d and e as digits. Tab, line feed and
  // carriage return stay, while the other control characters here become U+FFFD.
  const std::pair<std::string, std::string> cases[] = {
      {"</script><script>alert(1)</script>",
       "&lt;/script&gt;&lt;script&gt;alert(1)&lt;/script&gt;"},
      {"a & b", "a &amp; b"},
      {"\"q\" 'q'", "&quot;q&quot; &#39;q&#39;"},
      {"&amp;", "&amp;amp;"},
      {"caf\xC3\xA9 \xF0\x9F\x94\xA5", "caf\xC3\xA9 \xF0\x9F\x94\xA5"},          // é, emoji
      {"\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D", "\xD7\xA9\xD7\x9C\xD7\x95\xD7\x9D"},  // Hebrew
      {"tab\tlf\ncr\r", "tab\tlf\ncr\r"},
      {std::string("nul\0bel\x07"
                   "del\x7F",
                   12),
       "nul\xEF\xBF\xBD"
       "bel\xEF\xBF\xBD"
       "del\xEF\xBF\xBD"},
      {"c1\xC2\x85", "c1\xEF\xBF\xBD"},                              // U+0085
      {"nc\xEF\xBF\xBE\xEF\xBF\xBF", "nc\xEF\xBF\xBD\xEF\xBF\xBD"},  // U+FFFE U+FFFF
      {"bad\xFF\xC3", "bad\xEF\xBF\xBD\xEF\xBF\xBD"},                // not UTF-8
      {"\\N \\G \\L", "\\N \\G \\L"},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(escaped(text), expected) << text;
}

TEST(HtmlEscape, IsolatedTextIsSetApartForBidirectionalLayout) {
  std::string out = "5 calls ";
  append_isolated(out, "\xE2\x80\xAE<x>");  // U+202E RIGHT-TO-LEFT OVERRIDE
  // The wrapper is U+2068 and U+2069, which keeps the override from reordering the text around it.
  EXPECT_EQ(out, "5 calls \xE2\x81\xA8\xE2\x80\xAE&lt;x&gt;\xE2\x81\xA9");
}

}  // namespace
}  // namespace vandrel
