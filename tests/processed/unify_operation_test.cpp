#include "processed/unify_operation.h"

#include <gtest/gtest.h>

#include <string>

namespace vandrel {
namespace {

struct Case {
  std::string input;
  std::string expected;
  bool matched;
};

TEST(UnifyOperation, RulesAndTheirPlaceholders) {
  const std::string token40 = "abcdefghijABCDEFGHIJ0123456789-_abcdefgh";
  const std::string token39 = token40.substr(0, 39);
  const std::string letters41 = "abcdefghijklmnopqrstuvwxyzabcdefghijklmno";
  const Case cases[] = {
      {"/orders/T2023-10-05_123456/items", "/orders/{TIME}/items", true},
      {"/orders/2023-10-05_123456/items", "/orders/{TIME2}/items", true},
      // Greedy: ten digits are taken, the eleventh stays.
      {"/T2023-10-05_12345678901", "/{TIME}1", true},
      {"/savings/123e4567-e89b-12d3-a456-426614174000/balance", "/savings/{SAVINGS}/balance", true},
      // The last group's class runs from 9 to f and so admits upper-case letters.
      {"/abcdef12-1234-1234-1234-ABCDEFGHIJKL", "/{SAVINGS}", true},
      {"/abcdef12-1234-1234-1234-abcdefabcdeg", "/abcdef12-1234-1234-1234-abcdefabcdeg", false},
      {"/api/" + token40 + "=/x", "/api/{BASE}/x", true},
      {"/api/" + token39 + "/x", "/api/{BASE}/x", true},
      {"/api/" + letters41 + "/x", "/api/" + letters41 + "/x", false},
      {"report-12345-2023", "report-{VIEW}", true},
      {"report-1234-2023", "report-1234-2023", false},
      {"/accounts/1234567/details", "/accounts/{ACCOUNT}/details", true},
      {"/accounts/12345/details", "/accounts/12345/details", false},
      {"/a/123456789012/b", "/a/{ACCOUNT}12/b", true},
      // Replacing the first matched text everywhere also changes the start of the second.
      {"/x/1234567/y/12345678", "/x/{ACCOUNT}/y/{ACCOUNT}8", true},
      {"/1234567/x/1234567", "/{ACCOUNT}/x/{ACCOUNT}", true},
      {"/orders/T2023-10-05_123456/acc/1234567", "/orders/{TIME}/acc/{ACCOUNT}", true},
      // A second, different match of each rule further on is found too.
      {"/T2023-10-05_123456/T2024-01-02_7654321", "/{TIME}/{TIME}", true},
      {"/2023-10-05_123456/2024-01-02_7654321", "/{TIME2}/{TIME2}", true},
      {"/123e4567-e89b-12d3-a456-426614174000/x/223e4567-e89b-12d3-a456-426614174000",
       "/{SAVINGS}/x/{SAVINGS}", true},
      {"/" + token40 + "/x/" + token39 + "/", "/{BASE}/x/{BASE}/", true},
      {"a-12345-2023-b-7654321-2024", "a-{VIEW}-b-{VIEW}", true},
      // Any Unicode decimal digit counts (Arabic-Indic, Devanagari).
      {"/accounts/\u0661\u0662\u0663\u0664\u0665\u0666\u0667", "/accounts/{ACCOUNT}", true},
      {"/a/12\u0969456/b", "/a/{ACCOUNT}/b", true},
      {"/already/{TIME}/{ACCOUNT}", "/already/{TIME}/{ACCOUNT}", false},
      {"plain operation", "plain operation", false},
      {"", "", false},
  };
  OperationNameUnifier unifier;
  for (const Case& c : cases) {
    // Twice: the second answer comes from the unifier's memory of names met before.
    for (int round = 0; round < 2; ++round) {
      std::string out = "untouched";
      EXPECT_EQ(unifier.unify_into(c.input, out), c.matched) << c.input;
      // Nothing matched: the output is left alone, the caller keeps the original name.
      EXPECT_EQ(out, c.matched ? c.expected : "untouched") << c.input;
    }
  }
}

TEST(UnifyOperation, OutputIsOnlyWrittenWhenARuleMatches) {
  OperationNameUnifier unifier;
  std::string out = "untouched";
  EXPECT_FALSE(unifier.unify_into("/accounts/12345/details", out));
  EXPECT_EQ(out, "untouched");
  EXPECT_TRUE(unifier.unify_into("/accounts/123456/details", out));
  EXPECT_EQ(out, "/accounts/{ACCOUNT}/details");
  // A name met before and not matched leaves the output alone too.
  EXPECT_FALSE(unifier.unify_into("/accounts/12345/details", out));
  EXPECT_EQ(out, "/accounts/{ACCOUNT}/details");
}

TEST(UnifyOperation, ManyDistinctNamesStayCorrect) {
  // More names than the unifier remembers at once.
  OperationNameUnifier unifier;
  std::string out;
  for (int i = 0; i < 40000; ++i) {
    const std::string id = std::to_string(1000000 + i);
    ASSERT_TRUE(unifier.unify_into("/user/" + id + "/x", out)) << id;
    ASSERT_EQ(out, "/user/{ACCOUNT}/x") << id;
  }
  out.clear();
  EXPECT_TRUE(unifier.unify_into("/user/1000001/x", out));
  EXPECT_EQ(out, "/user/{ACCOUNT}/x");
}

}  // namespace
}  // namespace vandrel
