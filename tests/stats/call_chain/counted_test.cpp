#include "stats/call_chain/counted.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <utility>
#include <vector>

namespace vandrel {
namespace {

using Listed = std::vector<std::pair<int16_t, uint64_t>>;

Listed listed(const Counted<int16_t>& counted) {
  Listed out;
  counted.for_each([&](int16_t code, uint64_t count) { out.emplace_back(code, count); });
  return out;
}

Listed listed(const std::unordered_map<int16_t, uint64_t>& map) {
  return Listed(map.begin(), map.end());
}

// Status codes are listed as a hash map given the same codes one by one lists them, whether
// few (scanned) or many (indexed), and merged as adding the other map's entries would merge.
TEST(CountedCodes, ListsAndMergesInTheOrderOfTheHashMapOfTheSameCodes) {
  std::mt19937 random(17);
  for (size_t distinct : {1, 2, 3, 5, 8, 16, 17, 40, 300}) {
    for (int round = 0; round < 6; ++round) {
      std::uniform_int_distribution<int> pick(0, static_cast<int>(distinct) - 1);
      std::vector<int16_t> pool;
      for (size_t i = 0; i < distinct; ++i) {
        pool.push_back(static_cast<int16_t>(random() % 65536 - 32768));
      }
      Counted<int16_t> counted, other;
      std::unordered_map<int16_t, uint64_t> map, other_map;
      for (size_t i = 0; i < distinct * 3; ++i) {
        const int16_t code = pool[static_cast<size_t>(pick(random))];
        counted.add(code);
        ++map[code];
        const int16_t code2 = static_cast<int16_t>(pool[static_cast<size_t>(pick(random))] ^ 1);
        other.add(code2, 2);
        other_map[code2] += 2;
      }
      ASSERT_EQ(listed(counted), listed(map)) << distinct;
      ASSERT_EQ(counted.size(), map.size());

      merge_counted(counted, other);
      for (const auto& [code, count] : other_map) map[code] += count;
      ASSERT_EQ(listed(counted), listed(map)) << distinct;
      ASSERT_EQ(counted.map(), map);
    }
  }
  EXPECT_TRUE(listed(Counted<int16_t>()).empty());
}

using ListedTexts = std::vector<std::pair<std::string, uint64_t>>;

ListedTexts listed(const Counted<std::string>& counted) {
  ListedTexts out;
  counted.for_each([&](const std::string& text, uint64_t count) { out.emplace_back(text, count); });
  return out;
}

// Error-log texts the same way: the old map of texts (std::hash order) is the oracle. Texts
// that share a prefix, empty and long ones; the counts come in with and without their hash.
TEST(CountedTexts, ListsAndMergesInTheOrderOfTheHashMapOfTheSameTexts) {
  std::mt19937 random(23);
  for (size_t distinct : {1, 2, 3, 16, 17, 60}) {
    std::vector<std::string> pool;
    for (size_t i = 0; i < distinct; ++i) {
      pool.push_back(i == 0 ? std::string()
                            : "error " + std::string(i % 3 * 20, 'x') +
                                  std::to_string(random() % 100000));
    }
    std::uniform_int_distribution<size_t> pick(0, distinct - 1);
    Counted<std::string> counted, other;
    CountedTexts map, other_map;
    for (size_t i = 0; i < distinct * 3; ++i) {
      const std::string& text = pool[pick(random)];
      counted.add(HashedText{text, text_hash(text)});
      ++map[text];
      const std::string text2 = pool[pick(random)] + "!";
      other.add(text2, 2);
      other_map[text2] += 2;
    }
    ASSERT_EQ(listed(counted), ListedTexts(map.begin(), map.end())) << distinct;
    ASSERT_EQ(counted.size(), map.size());

    merge_counted(counted, other);
    for (const auto& [text, count] : other_map) map[text] += count;
    ASSERT_EQ(listed(counted), ListedTexts(map.begin(), map.end())) << distinct;
    ASSERT_EQ(counted.map(), map);
  }
  EXPECT_TRUE(listed(Counted<std::string>()).empty());
}

}  // namespace
}  // namespace vandrel
