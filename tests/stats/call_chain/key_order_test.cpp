#include "stats/call_chain/key_order.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <vector>

namespace vandrel {
namespace {

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;
constexpr auto kUnk = CallDirection::Unknown;

CChainStatsKey key(CallChain chain, std::string label = "", bool leaf = false) {
  return CChainStatsKey{std::move(chain), std::move(label), leaf};
}

// The order the ranks give is the one of sorting the keys themselves, ties kept in place.
TEST(KeyOrderTest, MatchesAStableSortOfTheKeys) {
  const Call a{"A", "x", kIn};
  const Call a_out{"A", "x", kOut};
  const Call a_unk{"A", "x", kUnk};
  const Call ab{"AB", "x", kIn};          // a process that extends another
  const Call a_y{"A", "y", kIn};          // the same process, another method
  const Call a_xx{"A", "xx", kIn};        // a method that extends another
  const Call high{"\xc3\xa9", "x", kIn};  // bytes above ASCII sort after it
  const Call empty{"", "", kUnk};
  const std::vector<CChainStatsKey> keys = {
      key({a, a_y}),
      key({a}),                   // a prefix of the one before
      key({a, a_y}, " P"),        // the same chain with a label
      key({a, a_y}, " P", true),  // and a leaf
      key({high}),
      key({a_out, a}),
      key({a_unk}),
      key({ab}),
      key({a_xx, a}),
      key({a, a_y}),  // equal to the first: stays after it
      key({empty}),
      key({a, ab, high}),
      key({}),
      key({a}, "", true),
      key({a, a_y}, " O"),
  };
  std::vector<const CChainStatsKey*> pointers;
  for (const CChainStatsKey& k : keys) pointers.push_back(&k);

  std::vector<uint32_t> expected(keys.size());
  std::iota(expected.begin(), expected.end(), 0U);
  std::stable_sort(expected.begin(), expected.end(),
                   [&](uint32_t x, uint32_t y) { return keys[x] < keys[y]; });

  const std::vector<uint32_t> order = stable_key_order(pointers);
  EXPECT_EQ(order, expected);
  ASSERT_EQ(order.size(), keys.size());
  const auto first = std::find(order.begin(), order.end(), 0U);
  EXPECT_EQ(*(first + 1), 9U);  // equal keys in the order given
}

TEST(KeyOrderTest, NoKeys) {
  EXPECT_TRUE(stable_key_order({}).empty());
}

}  // namespace
}  // namespace vandrel
