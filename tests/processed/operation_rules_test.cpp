#include "processed/operation_rules.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace vandrel {
namespace {

// Pieces near each rule's edges: date-times with 4 to 11 trailing digits, UUIDs of lower and
// upper hex and with the last group's wider class, tokens of 37 to 42 characters with and
// without "=", digit runs of 4 to 11 around dashes and "-20".
std::vector<std::string> rule_pieces(std::mt19937& random) {
  const auto digits = [&](size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += static_cast<char>('0' + random() % 10);
    return s;
  };
  const auto of = [&](const std::string& alphabet, size_t n) {
    std::string s;
    for (size_t i = 0; i < n; ++i) s += alphabet[random() % alphabet.size()];
    return s;
  };
  std::vector<std::string> pieces;
  for (size_t n = 3; n <= 12; ++n) {
    pieces.push_back("/T2023-07-28_" + digits(n));
    pieces.push_back("/2023-07-28_" + digits(n));
    pieces.push_back("/" + digits(n));
    pieces.push_back("-" + digits(n) + "-20" + digits(2));
    pieces.push_back("-" + digits(n) + "-2" + digits(1));
  }
  const std::string hex = "0123456789abcdef";
  const std::string wide = "0123456789:;<=>?@ABCDEFXYZ[\\]^_`abcdef";
  for (int i = 0; i < 4; ++i) {
    pieces.push_back("/" + of(hex, 8) + "-" + of(hex, 4) + "-" + of(hex, 4) + "-" + of(hex, 4) +
                     "-" + of(wide, 12));
    pieces.push_back("/" + of(hex + "ABCG", 8) + "-" + of(hex, 4) + "-" + of(hex, 4) + "-" +
                     of(hex, 4) + "-" + of(hex, 11 + random() % 3));
  }
  const std::string token = "abcXYZ0189-_";
  for (size_t n = 37; n <= 42; ++n) {
    pieces.push_back("/" + of(token, n) + "/");
    pieces.push_back("/" + of(token, n) + "=/");
    pieces.push_back("/" + of(token, n) + "==/");
    pieces.push_back("/" + of(token, n));
  }
  return pieces;
}

// The scanners find what the expression engine finds: names built of pieces at and around
// every rule's edges, joined and cut anywhere, and of random characters the rules look at.
TEST(OperationRules, ScannersMatchAsTheEngineDoes) {
  std::mt19937 random(31);
  const std::vector<std::string> pieces = rule_pieces(random);
  const std::string glue = "/T-_=2090afAZ:.x";
  size_t matched = 0;
  RuleScratch kept_scratch;
  for (int round = 0; round < 30'000; ++round) {
    std::string name;
    const int parts = static_cast<int>(random() % 4);
    for (int p = 0; p <= parts; ++p) {
      if (random() % 3 == 0) {
        for (int g = static_cast<int>(random() % 3); g >= 0; --g) {
          name += glue[random() % glue.size()];
        }
      }
      name += pieces[random() % pieces.size()];
    }
    if (random() % 4 == 0) name.erase(random() % (name.size() + 1), 1 + random() % 3);
    if (random() % 4 == 0)
      name.insert(random() % (name.size() + 1), 1, glue[random() % glue.size()]);
    if (round % 10 == 0) {  // random text of the characters the rules look at
      name.clear();
      for (size_t n = random() % 60; n > 0; --n) name += glue[random() % glue.size()];
    }
    std::string by_engine = "none";
    std::string by_scanners = "none";
    const bool engine = apply_operation_rules(name, by_engine, RuleMatching::Engine);
    const bool scanners = apply_operation_rules(name, by_scanners, RuleMatching::ScannersForAscii);
    ASSERT_EQ(scanners, engine) << name;
    ASSERT_EQ(by_scanners, by_engine) << name;
    // The same with one scratch for all names, as a run keeps it.
    ASSERT_EQ(apply_operation_rules(name, kept_scratch), engine) << name;
    if (engine) ASSERT_EQ(kept_scratch.current, by_engine) << name;
    matched += engine ? 1 : 0;
  }
  EXPECT_GT(matched, 10'000u);  // the pieces do reach the rules
}

// A name with other bytes goes to the engine: Unicode digits count as digits there.
TEST(OperationRules, NamesWithOtherBytesGoToTheEngine) {
  std::string out;
  ASSERT_TRUE(apply_operation_rules("/a/\u0661\u0662\u0663\u0664\u0665\u0666/b", out));
  EXPECT_EQ(out, "/a/{ACCOUNT}/b");
}

}  // namespace
}  // namespace vandrel
