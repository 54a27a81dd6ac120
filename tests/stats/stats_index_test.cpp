#include "stats/stats_index.h"

#include <gtest/gtest.h>

#include <vector>

namespace vandrel {
namespace {

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

// Calls are numbered by their content, whatever their hash says: equal hashes of different
// calls (and different hashes of equal calls) are told apart by the names and direction.
TEST(StatsIndex, NumbersCallsByContent) {
  StatsIndex index;
  const uint32_t a = index.call_number({"A", "x", kIn, 7});
  EXPECT_EQ(index.call_number({"A", "x", kIn, 7}), a);
  const uint32_t distinct[] = {
      index.call_number({"A", "x", kOut, 7}), index.call_number({"A", "y", kIn, 7}),
      index.call_number({"B", "x", kIn, 7}), index.call_number({"Ax", "", kIn, 7})};
  for (uint32_t n : distinct) EXPECT_NE(n, a);
  // Many calls, so the table grows more than once, all numbered apart and found again.
  std::vector<std::string> names;
  for (int i = 0; i < 500; ++i) names.push_back("m" + std::to_string(i));
  std::vector<uint32_t> numbers;
  for (const std::string& m : names) numbers.push_back(index.call_number({"P", m, kIn, 1}));
  for (size_t i = 0; i < names.size(); ++i) {
    EXPECT_EQ(index.call_number({"P", names[i], kIn, 1}), numbers[i]);
    if (i > 0) {
      EXPECT_NE(numbers[i], numbers[i - 1]);
    }
  }
  EXPECT_EQ(index.label_number(""), 0u);
  EXPECT_EQ(index.label_number(" [R]"), index.label_number(" [R]"));
  EXPECT_NE(index.label_number(" [R]"), index.label_number(" [S]"));
  EXPECT_NE(index.label_number(" [R]"), 0u);
}

// A chain is found only in the map it was entered for, and only by the same words: equal
// hashes with other words, a prefix, or another map find nothing. Clearing forgets all.
TEST(StatsIndex, FindsAChainOnlyInItsMapByItsWords) {
  StatsIndex index;
  CChainStatsMap map1, map2;
  ProcOperStats ops1, ops2;
  std::vector<CChainStatsValue> values(400);
  std::vector<ProcOperStatsValue> op_values(400);
  std::vector<std::vector<uint32_t>> words;
  for (uint32_t i = 0; i < 400; ++i) words.push_back({i % 7, i, 0, i % 2});
  for (uint32_t i = 0; i < 400; ++i) {
    // Every chain has one of three hashes: the words alone tell them apart.
    const StatsIndex::ChainWords chain{i % 3, words[i]};
    ASSERT_EQ(index.find(map1, chain), nullptr);
    index.insert(i % 2 == 0 ? map1 : map2, chain, values[i]);
    index.insert(i % 2 == 0 ? ops1 : ops2, i, op_values[i]);
  }
  for (uint32_t i = 0; i < 400; ++i) {
    const StatsIndex::ChainWords chain{i % 3, words[i]};
    EXPECT_EQ(index.find(i % 2 == 0 ? map1 : map2, chain), &values[i]);
    EXPECT_EQ(index.find(i % 2 == 0 ? map2 : map1, chain), nullptr);
    const std::vector<uint32_t> prefix(words[i].begin(), words[i].end() - 1);
    EXPECT_EQ(index.find(i % 2 == 0 ? map1 : map2, {i % 3, prefix}), nullptr);
    EXPECT_EQ(index.find(i % 2 == 0 ? map1 : map2, {(i + 1) % 3, words[i]}), nullptr);
    EXPECT_EQ(index.find(i % 2 == 0 ? ops1 : ops2, i), &op_values[i]);
    EXPECT_EQ(index.find(i % 2 == 0 ? ops2 : ops1, i), nullptr);
  }
  // The same chain in many maps: each finds its own.
  std::vector<CChainStatsMap> maps(64);
  for (size_t m = 0; m < maps.size(); ++m) index.insert(maps[m], {5, words[5]}, values[m]);
  for (size_t m = 0; m < maps.size(); ++m) {
    EXPECT_EQ(index.find(maps[m], {5, words[5]}), &values[m]);
  }
  index.clear();
  EXPECT_EQ(index.find(map1, {0, words[0]}), nullptr);
  EXPECT_EQ(index.find(ops1, 0), nullptr);
}

}  // namespace
}  // namespace vandrel
