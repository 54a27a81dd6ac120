#include "utils/text_list.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace {

std::vector<std::string> texts_of(const TextList& list) {
  return {list.begin(), list.end()};
}

// Texts of every length around the block size, empty and repeated ones, enough of them for
// many blocks; copies and moves keep them, and a moved-from list starts afresh.
TEST(TextList, KeepsEveryTextInOrderAcrossBlocks) {
  std::vector<std::string> texts;
  for (int i = 0; i < 20'000; ++i) {
    texts.push_back(std::to_string(i * 7919) + "-" + std::string(static_cast<size_t>(i % 40), 'x'));
    if (i % 1000 == 0) texts.push_back(texts.back());  // the same text again
    if (i % 5000 == 0) texts.emplace_back();
    if (i % 6000 == 1) texts.emplace_back(size_t{1} << (14 + i % 4), 'L');  // 16 KiB .. 128 KiB
  }
  TextList list;
  for (const std::string& text : texts) list.push_back(text);
  ASSERT_EQ(list.size(), texts.size());
  EXPECT_EQ(texts_of(list), texts);
  EXPECT_EQ(list[3], texts[3]);

  TextList copy = list;
  EXPECT_EQ(copy, list);
  TextList moved = std::move(list);
  EXPECT_EQ(texts_of(moved), texts);
  list.push_back("again");  // NOLINT(bugprone-use-after-move): a moved-from list is empty
  EXPECT_EQ(texts_of(list), std::vector<std::string>{"again"});
  EXPECT_EQ(texts_of(moved), texts);
  copy = list;
  EXPECT_EQ(copy, (TextList{"again"}));
  EXPECT_NE(copy, moved);
}

// The blocks start small and grow: a first text longer than the first block, or than any
// block the list has grown to, still lies whole in one block.
TEST(TextList, LongTextsIntoSmallBlocks) {
  for (const size_t first : {size_t{255}, size_t{257}, size_t{5000}, size_t{16 << 10}}) {
    std::vector<std::string> texts{std::string(first, 'a'), "b", std::string(first + 1, 'c'),
                                   std::string(16 << 10, 'd'), "e"};
    TextList list;
    for (const std::string& text : texts) list.push_back(text);
    EXPECT_EQ(texts_of(list), texts) << first;
  }
}

}  // namespace
}  // namespace vandrel
