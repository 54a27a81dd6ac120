#include "stats/call_chain/call.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stats/stats_test_support.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using testing::expect_fatal;
using testing::make_span;
using testing::make_trace;
using testing::report_lines;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;
constexpr auto kUnk = CallDirection::Unknown;

class CallTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override { clear_report(); }
};

CallChain chain_of(std::initializer_list<const char*> processes) {
  CallChain chain;
  for (const char* p : processes) chain.push_back(Call{p, "op", kUnk});
  return chain;
}

TEST_F(CallTest, DirectionFromText) {
  EXPECT_EQ(call_direction_from_text("Inbound"), kIn);
  EXPECT_EQ(call_direction_from_text("Outbound"), kOut);
  EXPECT_EQ(call_direction_from_text("Unknown"), kUnk);
  EXPECT_EQ(report_text(), "");

  EXPECT_EQ(call_direction_from_text("inbound"), kUnk);
  EXPECT_EQ(report_lines("Details"),
            std::vector<std::string>{"Invalid value for CallDirection. Observed: inbound"});
  EXPECT_EQ(report_lines("Ingest"),
            std::vector<std::string>{
                "Issue might be ingest issue: Invalid value for CallDirection. Observed: inbound"});
}

TEST_F(CallTest, DirectionFromSpanKind) {
  EXPECT_EQ(call_direction_from_span_kind(std::string("server")), kIn);
  EXPECT_EQ(call_direction_from_span_kind(std::string("consumer")), kIn);
  EXPECT_EQ(call_direction_from_span_kind(std::string("client")), kOut);
  EXPECT_EQ(call_direction_from_span_kind(std::string("producer")), kOut);
  EXPECT_EQ(call_direction_from_span_kind(std::nullopt), kUnk);
  EXPECT_EQ(report_text(), "");

  EXPECT_EQ(call_direction_from_span_kind(std::string("internal")), kUnk);
  EXPECT_EQ(call_direction_from_span_kind(std::string("Server\t\"x\"")), kUnk);
  EXPECT_EQ(report_lines("Details"),
            (std::vector<std::string>{
                "Invalid value for CallDirection. Observed: \"internal\"",
                "Invalid value for CallDirection. Observed: \"Server\\t\\\"x\\\"\""}));
  EXPECT_EQ(report_lines("Ingest"),
            (std::vector<std::string>{"Issue might be ingest issue: Invalid value for "
                                      "CallDirection. Observed: \"internal\"",
                                      "Issue might be ingest issue: Invalid value for "
                                      "CallDirection. Observed: \"Server\\t\\\"x\\\"\""}));
}

TEST_F(CallTest, TextAndDiagnosticForms) {
  EXPECT_EQ(to_string(Call{"A", "x", kIn}), "A/x [Inbound]");
  EXPECT_EQ(to_string(Call{"A", "x", kOut}), "A/x [Outbound]");
  EXPECT_EQ(to_string(Call{"A", "x", kUnk}), "A/x");
  EXPECT_EQ(call_chain_diagnostic({}), "[]");
  EXPECT_EQ(call_chain_diagnostic({Call{"A", "x", kIn}, Call{"B\"", "GET /a\\b", kUnk}}),
            "[Call { process: \"A\", method: \"x\", call_direction: Inbound }, "
            "Call { process: \"B\\\"\", method: \"GET /a\\\\b\", call_direction: Unknown }]");
}

TEST_F(CallTest, CallFromSpanAndChains) {
  // A (root) <- B <- C, and D whose parent is missing, with child E.
  Trace t = make_trace("t", {make_span("A", "a", Position::root(), "server"),
                             make_span("B", "b", Position::parent(0), "client"),
                             make_span("", "c", Position::parent(1), "internal"),
                             make_span("D", "d", Position::missing_parent()),
                             make_span("E", "e", Position::parent(3))});
  EXPECT_EQ(get_call_chain(t.spans, 0), (CallChain{{"A", "a", kIn}}));
  EXPECT_EQ(get_call_chain(t.spans, 2),
            (CallChain{{"A", "a", kIn}, {"B", "b", kOut}, {"-", "c", kUnk}}));
  EXPECT_EQ(get_call_chain(t.spans, 4), (CallChain{{"D", "d", kUnk}, {"E", "e", kUnk}}));
  EXPECT_EQ(report_lines("Details").size(), 1u);  // the internal span, once
  expect_fatal([&] { get_call_chain(t.spans, 5); }, "Provided index exceeds the available spans");
}

TEST_F(CallTest, LoopedProcesses) {
  using L = std::vector<std::string>;
  EXPECT_EQ(looped_processes(chain_of({"A"})), L{});
  EXPECT_EQ(looped_processes(chain_of({"A", "A", "B"})), L{});
  EXPECT_EQ(looped_processes(chain_of({"A", "B", "A"})), L{"A"});
  EXPECT_EQ(looped_processes(chain_of({"A", "A", "A"})), L{"A"});
  EXPECT_EQ(looped_processes(chain_of({"A", "B", "A", "B", "A"})), (L{"A", "B"}));
  EXPECT_EQ(looped_processes(chain_of({"C", "B", "A", "A", "B", "C"})), (L{"C", "B"}));

  // Long chains give the same answer as the definition.
  CallChain deep;
  for (int i = 0; i < 40; ++i)
    deep.push_back(Call{"P" + std::to_string(i % 7 == 0 ? 0 : i), "m", kUnk});
  deep.push_back(Call{"P5", "m", kUnk});
  deep.push_back(Call{"P39", "m", kUnk});
  EXPECT_EQ(looped_processes(deep), (L{"P0", "P5", "P39"}));
  CallChain adjacent(30, Call{"Q", "m", kUnk});
  adjacent.insert(adjacent.begin(), Call{"R", "m", kUnk});
  adjacent.push_back(Call{"R", "m", kUnk});
  EXPECT_EQ(looped_processes(adjacent), (L{"R", "Q"}));
}

TEST_F(CallTest, KeyText) {
  const CallChain chain{{"A", "x", kIn}, {"B", "y", kOut}};
  EXPECT_EQ(call_chain_key(chain, "", false), "A/x [Inbound] | B/y [Outbound] & & ");
  EXPECT_EQ(call_chain_key(chain, "", true), "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  EXPECT_EQ(call_chain_key(chain, " [B]", true), "A/x [Inbound] | B/y [Outbound] &  [B]&  *LEAF*");
  EXPECT_EQ(call_chain_key({{"A", "x", kUnk}}, "", false), "A/x & & ");
}

TEST_F(CallTest, ParseRoundTrips) {
  const CChainStatsKey keys[] = {
      {{{"A", "x", kIn}, {"B", "y", kOut}}, "", false},
      {{{"A", "x", kIn}, {"B", "y", kOut}}, "", true},
      {{{"A", "x", kIn}, {"B", "y", kUnk}}, " [B]", true},
      {{{"front", "GET /a/b", kIn}, {"cache", "get", kOut}, {"cache", "get", kIn}},
       " [cache, cache]",
       false},
  };
  for (const auto& key : keys) {
    const std::string line = call_chain_key(key.call_chain, key.caching_process, key.is_leaf);
    EXPECT_EQ(CChainStatsKey::parse(line), key) << line;
  }
  EXPECT_EQ(report_text(), "");
}

TEST_F(CallTest, ParseForms) {
  EXPECT_EQ(CChainStatsKey::parse("A/x & & "), (CChainStatsKey{{{"A", "x", kUnk}}, "", false}));
  EXPECT_EQ(CChainStatsKey::parse("A/x [Outbound]"),
            (CChainStatsKey{{{"A", "x", kOut}}, "", false}));
  EXPECT_EQ(CChainStatsKey::parse("A/x/y [Inbound] & &"),
            (CChainStatsKey{{{"A", "x/y", kIn}}, "", false}));
  // Fields after the third are ignored; Unicode white space is trimmed.
  EXPECT_EQ(
      CChainStatsKey::parse("\u00a0 A /\tx [Inbound]\u3000|B/ y&\u2003[c]\u2028& *LEAF* & junk"),
      (CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kUnk}}, " [c]", true}));
  EXPECT_EQ(report_text(), "");
}

TEST_F(CallTest, ParseOddDirections) {
  // No direction text can be cut: Unknown, nothing reported.
  EXPECT_EQ(CChainStatsKey::parse("A/x [").call_chain[0].call_direction, kUnk);
  EXPECT_EQ(CChainStatsKey::parse("A/x [Inbound\u00e9").call_chain[0].call_direction, kUnk);
  EXPECT_EQ(report_text(), "");
  // Otherwise the text before the last character is the direction text.
  const CChainStatsKey k = CChainStatsKey::parse("A/x [Inbound | B/y [] | C/z [Outbound]");
  EXPECT_EQ(k.call_chain, (CallChain{{"A", "x", kUnk}, {"B", "y", kUnk}, {"C", "z", kOut}}));
  EXPECT_EQ(report_lines("Details"),
            (std::vector<std::string>{"Invalid value for CallDirection. Observed: Inboun",
                                      "Invalid value for CallDirection. Observed: "}));
  EXPECT_EQ(report_lines("Ingest").size(), 2u);
}

TEST_F(CallTest, ParseFatalErrors) {
  expect_fatal([] { CChainStatsKey::parse("A/x & & LEAF"); },
               "Expected *LEAF* or empty string. Found LEAF");
  expect_fatal([] { CChainStatsKey::parse("A/x & & *LEAF* *LEAF*"); },
               "Expected *LEAF* or empty string. Found *LEAF* *LEAF*");
  expect_fatal([] { CChainStatsKey::parse("A/x | By  & & "); },
               "Failed to unpack ' By' in a process/operation pair.");
  expect_fatal([] { CChainStatsKey::parse("A/x |  | B/y & & "); },
               "Failed to unpack '  ' in a process/operation pair.");
  expect_fatal([] { CChainStatsKey::parse(""); },
               "Failed to unpack '' in a process/operation pair.");
  // The leaf field is checked before the chain.
  expect_fatal([] { CChainStatsKey::parse("Ax & & x"); },
               "Expected *LEAF* or empty string. Found x");
}

TEST_F(CallTest, Ordering) {
  EXPECT_LT((Call{"A", "z", kUnk}), (Call{"B", "a", kIn}));
  EXPECT_LT((Call{"A", "a", kUnk}), (Call{"A", "b", kIn}));
  EXPECT_LT((Call{"A", "a", kIn}), (Call{"A", "a", kOut}));
  EXPECT_LT((Call{"A", "a", kOut}), (Call{"A", "a", kUnk}));
  EXPECT_LT((Call{"Z", "a", kIn}), (Call{"\xc3\xa9", "a", kIn}));  // bytes, not signed chars

  std::vector<CChainStatsKey> keys = {
      {chain_of({"b"}), "", false},  {chain_of({"a", "b"}), "", false},
      {chain_of({"ab"}), "", false}, {chain_of({"a"}), " [a]", false},
      {chain_of({"a"}), "", true},   {chain_of({"a"}), "", false},
  };
  std::sort(keys.begin(), keys.end());
  const std::vector<CChainStatsKey> expected = {
      {chain_of({"a"}), "", false},     {chain_of({"a"}), "", true},
      {chain_of({"a"}), " [a]", false}, {chain_of({"a", "b"}), "", false},
      {chain_of({"ab"}), "", false},    {chain_of({"b"}), "", false},
  };
  EXPECT_EQ(keys, expected);
}

TEST_F(CallTest, ProbeMatchesKeyHashAndEquality) {
  const std::vector<CallRef> calls = {
      {"A", "x", kIn, call_hash("A", "x", kIn)},
      {"B", "y", kOut, call_hash("B", "y", kOut)},
      {"B", "y", kUnk, call_hash("B", "y", kUnk)},
  };
  const uint32_t path[] = {0, 1};
  CChainKeyProbe probe{calls.data(), path, 2, " [B]", true, 0};
  probe.compute_hash();
  const CChainStatsKey key = probe.to_key();
  EXPECT_EQ(key, (CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kOut}}, " [B]", true}));
  EXPECT_EQ(CChainStatsKeyHash{}(key), probe.hash);
  EXPECT_TRUE(CChainStatsKeyEq{}(probe, key));

  CChainStatsKey other = key;
  other.is_leaf = false;
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  EXPECT_NE(CChainStatsKeyHash{}(other), probe.hash);
  other = key;
  other.caching_process = "";
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  other = key;
  other.call_chain[1].call_direction = kUnk;
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  EXPECT_NE(CChainStatsKeyHash{}(other), probe.hash);
  other.call_chain.pop_back();
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
}

}  // namespace
}  // namespace vandrel
