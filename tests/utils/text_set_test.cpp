#include "utils/text_set.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace vandrel {
namespace {

// Each text is taken once, the empty one too, also after the table grew many times over.
TEST(TextSet, TakesEachTextOnce) {
  TextSet set;
  EXPECT_TRUE(set.insert(""));
  EXPECT_FALSE(set.insert(""));
  std::set<std::string> expected = {""};
  for (int i = 0; i < 5000; ++i) {
    const std::string text = std::to_string(i * 7919 % 3000) + std::string(i % 40, 'x');
    EXPECT_EQ(set.insert(text), expected.insert(text).second) << text;
  }
  EXPECT_EQ(set.size(), expected.size());
  for (const std::string& text : expected) EXPECT_FALSE(set.insert(text)) << text;
}

}  // namespace
}  // namespace vandrel
