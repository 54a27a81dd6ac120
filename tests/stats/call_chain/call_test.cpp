/*
 * Checks how call chains are turned into text, read back, compared and hashed. Directions come
 * from their text or from a span kind, calls and keys are rendered by appending to a string, and
 * parsing that text must give back the same CChainStatsKey. Odd directions and kinds fall back to
 * Unknown and leave messages in the fixture's report, while a line with a broken structure ends in
 * a fatal error whose message is compared. The report gathers messages for the length of a test,
 * so the checks that it is empty come before the input that fills it.
 */
#include "stats/call_chain/call.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stats/stats_builder.h"
#include "stats/stats_test_support.h"
#include "support/fatal_message.h"
#include "support/report_sections.h"
#include "utils/report.h"

namespace vandrel {
namespace {

using testing::kMissing;
using testing::kRoot;
using testing_support::fatal_message;
using testing_support::section_lines;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;
constexpr auto kUnk = CallDirection::Unknown;

class CallTest : public testing::StatsTest {
 protected:
  std::vector<std::string> details() const { return section_lines(report, "Details"); }
  std::vector<std::string> ingest() const { return section_lines(report, "Ingest"); }
  CChainStatsKey parse(std::string_view line) { return CChainStatsKey::parse(line, report); }
  static std::string key_text(const CallChain& chain, std::string_view label, bool leaf) {
    std::string out;
    append_call_chain_key(out, chain, label, leaf);
    return out;
  }
};

// Method and direction are the same for each call, so loop and ordering results built from these
// chains depend on the process names alone.
CallChain chain_of(std::initializer_list<const char*> processes) {
  CallChain chain;
  for (const char* p : processes) chain.push_back(Call{p, "op", kUnk});
  return chain;
}

TEST_F(CallTest, DirectionFromText) {
  EXPECT_EQ(call_direction_from_text("Inbound", report), kIn);
  EXPECT_EQ(call_direction_from_text("Outbound", report), kOut);
  EXPECT_EQ(call_direction_from_text("Unknown", report), kUnk);
  EXPECT_EQ(report.text(), "");

  // Matching is case-sensitive: the lower-case spelling gives Unknown and is reported in both
  // sections, with a prefix in the ingest one.
  EXPECT_EQ(call_direction_from_text("inbound", report), kUnk);
  EXPECT_EQ(details(),
            std::vector<std::string>{"Invalid value for CallDirection. Observed: inbound"});
  EXPECT_EQ(ingest(),
            std::vector<std::string>{
                "Issue might be ingest issue: Invalid value for CallDirection. Observed: inbound"});
}

TEST_F(CallTest, DirectionFromSpanKind) {
  const std::pair<std::optional<std::string>, CallDirection> known[] = {{"server", kIn},
                                                                        {"consumer", kIn},
                                                                        {"client", kOut},
                                                                        {"producer", kOut},
                                                                        {std::nullopt, kUnk}};
  for (const auto& [kind, direction] : known) {
    // The flag starts as the opposite of the expected value, here and in the loop below, so the
    // check passes only if classify_span_kind writes it. An absent kind gives Unknown too, yet
    // does not count as unrecognised.
    bool unrecognised = true;
    EXPECT_EQ(classify_span_kind(kind, unrecognised), direction) << kind.value_or("none");
    EXPECT_FALSE(unrecognised) << kind.value_or("none");
  }
  for (const std::string kind : {"internal", "Server\t\"x\""}) {
    bool unrecognised = false;
    EXPECT_EQ(classify_span_kind(kind, unrecognised), kUnk);
    EXPECT_TRUE(unrecognised);
    report_unrecognised_span_kind(kind, report);
  }
  // The kind in its quoted form.
  EXPECT_EQ(details(), (std::vector<std::string>{
                           "Invalid value for CallDirection. Observed: \"internal\"",
                           "Invalid value for CallDirection. Observed: \"Server\\t\\\"x\\\"\""}));
  EXPECT_EQ(ingest(),
            (std::vector<std::string>{"Issue might be ingest issue: Invalid value for "
                                      "CallDirection. Observed: \"internal\"",
                                      "Issue might be ingest issue: Invalid value for "
                                      "CallDirection. Observed: \"Server\\t\\\"x\\\"\""}));
}

TEST_F(CallTest, TextAndDiagnosticForms) {
  const std::pair<Call, std::string> calls[] = {{Call{"A", "x", kIn}, "A/x [Inbound]"},
                                                {Call{"A", "x", kOut}, "A/x [Outbound]"},
                                                {Call{"A", "x", kUnk}, "A/x"}};
  for (const auto& [call, text] : calls) {
    // The text already in the string must survive, since the call is appended to it.
    std::string out = "> ";
    append_call_text(out, call);
    EXPECT_EQ(out, "> " + text);
  }
  // Unlike the plain text, the diagnostic form spells out Unknown, and it escapes quotes and
  // backslashes inside names.
  EXPECT_EQ(call_chain_diagnostic({}), "[]");
  EXPECT_EQ(call_chain_diagnostic({Call{"A", "x", kIn}, Call{"B\"", "GET /a\\b", kUnk}}),
            "[Call { process: \"A\", method: \"x\", call_direction: Inbound }, "
            "Call { process: \"B\\\"\", method: \"GET /a\\\\b\", call_direction: Unknown }]");
}

// The calls of a span's chain, as the statistics make them from the built spans.
TEST_F(CallTest, ChainsOfSpans) {
  // A (root) <- B <- a span without process, and D whose parent is missing, with child E.
  const Trace t = trace("t", {{"A", "a", kRoot, "server"},
                              {"B", "b", 0, "client"},
                              {"", "c", 1, "internal"},
                              {"D", "d", kMissing},
                              {"E", "e", 3}});
  // The third field of each span is the index of its parent in the list: B's 0 is A, and E's 3 is
  // D.
  StatsRec rec;
  StatsBuilder({}).add(rec, t, report);
  const auto chains_of = [&](const std::string& process) {
    std::vector<CallChain> out;
    for (const auto& [key, value] : rec.stats.at(process).call_chain) {
      out.push_back(key.call_chain);
    }
    return out;
  };
  EXPECT_EQ(chains_of("A"), (std::vector<CallChain>{{{"A", "a", kIn}}}));
  // The span without a process is filed under "-", and its chain runs from the root down to the
  // span itself. Its kind "internal" becomes Unknown.
  EXPECT_EQ(chains_of("-"),
            (std::vector<CallChain>{{{"A", "a", kIn}, {"B", "b", kOut}, {"-", "c", kUnk}}}));
  // With its parent missing, D starts a chain of its own instead of being attached to A. D and E
  // have no kind, which gives Unknown without a message.
  EXPECT_EQ(chains_of("E"), (std::vector<CallChain>{{{"D", "d", kUnk}, {"E", "e", kUnk}}}));
  EXPECT_EQ(details().size(), 1u);  // the internal span, on one chain
}

TEST_F(CallTest, LoopedProcesses) {
  using L = std::vector<std::string>;
  EXPECT_EQ(looped_processes(chain_of({"A"})), L{});
  // Two neighbouring calls of one process are no loop. Two occurrences at least two positions
  // apart are, whatever lies between them, so A, A, A counts through positions 0 and 2.
  EXPECT_EQ(looped_processes(chain_of({"A", "A", "B"})), L{});
  EXPECT_EQ(looped_processes(chain_of({"A", "B", "A"})), L{"A"});
  EXPECT_EQ(looped_processes(chain_of({"A", "A", "A"})), L{"A"});
  EXPECT_EQ(looped_processes(chain_of({"A", "B", "A", "B", "A"})), (L{"A", "B"}));
  // Each process is listed once, in order of first appearance and not of the repeat: B repeats at
  // position 4, before C does at 5, but C comes first. A has just its two neighbouring calls and
  // is left out.
  EXPECT_EQ(looped_processes(chain_of({"C", "B", "A", "A", "B", "C"})), (L{"C", "B"}));

  // Long chains give the same answer as the definition.
  CallChain deep;
  // P0 stands at 0, 7, 14 and so on up to 35; the other positions have a name of their own.
  for (int i = 0; i < 40; ++i)
    deep.push_back(Call{"P" + std::to_string(i % 7 == 0 ? 0 : i), "m", kUnk});
  deep.push_back(Call{"P5", "m", kUnk});
  // P5 now stands at 5 and 40, and P39 at 39 and 41, the smallest distance that counts.
  deep.push_back(Call{"P39", "m", kUnk});
  EXPECT_EQ(looped_processes(deep), (L{"P0", "P5", "P39"}));
  CallChain adjacent(30, Call{"Q", "m", kUnk});
  // R ends up at 0 and 31 around thirty calls of Q, so both are looped and R, seen first, leads.
  adjacent.insert(adjacent.begin(), Call{"R", "m", kUnk});
  adjacent.push_back(Call{"R", "m", kUnk});
  EXPECT_EQ(looped_processes(adjacent), (L{"R", "Q"}));
}

TEST_F(CallTest, KeyText) {
  const CallChain chain{{"A", "x", kIn}, {"B", "y", kOut}};
  // The text is the chain, " & ", the label, "& " and the leaf mark. Label and mark bring their
  // own leading space, which is why two spaces appear before "[B]" and "*LEAF*" and the separators
  // stay when both are empty.
  EXPECT_EQ(key_text(chain, "", false), "A/x [Inbound] | B/y [Outbound] & & ");
  EXPECT_EQ(key_text(chain, "", true), "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  EXPECT_EQ(key_text(chain, " [B]", true), "A/x [Inbound] | B/y [Outbound] &  [B]&  *LEAF*");
  EXPECT_EQ(key_text({{"A", "x", kUnk}}, "", false), "A/x & & ");
  std::string appended = "keep ";
  append_call_chain_key(appended, chain, "", false);
  EXPECT_EQ(appended, "keep A/x [Inbound] | B/y [Outbound] & & ");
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
    // The keys include a method with slashes and a process that repeats, neither of which may
    // confuse the split into calls.
    const std::string line = key_text(key.call_chain, key.caching_process, key.is_leaf);
    EXPECT_EQ(parse(line), key) << line;
  }
  EXPECT_EQ(report.text(), "");
}

// Fields left out at the end take their defaults: no label and not a leaf. The first slash divides
// process from method, so "x/y" stays whole. The label is trimmed and then stored with one leading
// space, the form in which it is written.
TEST_F(CallTest, ParseForms) {
  EXPECT_EQ(parse("A/x & & "), (CChainStatsKey{{{"A", "x", kUnk}}, "", false}));
  EXPECT_EQ(parse("A/x [Outbound]"), (CChainStatsKey{{{"A", "x", kOut}}, "", false}));
  EXPECT_EQ(parse("A/x/y [Inbound] & &"), (CChainStatsKey{{{"A", "x/y", kIn}}, "", false}));
  // Fields after the third are ignored; Unicode white space is trimmed.
  EXPECT_EQ(parse("\u00a0 A /\tx [Inbound]\u3000|B/ y&\u2003[c]\u2028& *LEAF* & junk"),
            (CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kUnk}}, " [c]", true}));
  EXPECT_EQ(report.text(), "");
}

TEST_F(CallTest, ParseOddDirections) {
  // No direction text can be cut: Unknown, nothing reported.
  EXPECT_EQ(parse("A/x [").call_chain[0].call_direction, kUnk);
  // The last character takes two bytes in UTF-8, so dropping just the final byte would split it.
  EXPECT_EQ(parse("A/x [Inbound\u00e9").call_chain[0].call_direction, kUnk);
  EXPECT_EQ(report.text(), "");
  // Otherwise the text before the last character is the direction text.
  const CChainStatsKey k = parse("A/x [Inbound | B/y [] | C/z [Outbound]");
  // "[Inbound " is trimmed and loses its last character, which leaves "Inboun". "[]" leaves an
  // empty text, reported with nothing after "Observed: ". "[Outbound]" loses its bracket and is
  // recognised.
  EXPECT_EQ(k.call_chain, (CallChain{{"A", "x", kUnk}, {"B", "y", kUnk}, {"C", "z", kOut}}));
  EXPECT_EQ(details(),
            (std::vector<std::string>{"Invalid value for CallDirection. Observed: Inboun",
                                      "Invalid value for CallDirection. Observed: "}));
  EXPECT_EQ(ingest().size(), 2u);
}

TEST_F(CallTest, ParseFatalErrors) {
  // The leaf field must equal the mark exactly once trimmed; a part of it or the mark written
  // twice is fatal.
  EXPECT_EQ(fatal_message([&] { parse("A/x & & LEAF"); }),
            "Expected *LEAF* or empty string. Found LEAF");
  EXPECT_EQ(fatal_message([&] { parse("A/x & & *LEAF* *LEAF*"); }),
            "Expected *LEAF* or empty string. Found *LEAF* *LEAF*");
  // The message quotes the piece between the bars with its inner blanks. ' By' ends the chain
  // field and has lost its trailing spaces, while the middle piece below keeps both of its own.
  EXPECT_EQ(fatal_message([&] { parse("A/x | By  & & "); }),
            "Failed to unpack ' By' in a process/operation pair.");
  EXPECT_EQ(fatal_message([&] { parse("A/x |  | B/y & & "); }),
            "Failed to unpack '  ' in a process/operation pair.");
  // An empty line counts as one empty piece that fails to split, not as an empty chain.
  EXPECT_EQ(fatal_message([&] { parse(""); }), "Failed to unpack '' in a process/operation pair.");
  // The leaf field is checked before the chain.
  EXPECT_EQ(fatal_message([&] { parse("Ax & & x"); }), "Expected *LEAF* or empty string. Found x");
}

TEST_F(CallTest, Ordering) {
  // Process decides first, then method, then direction. In the first two pairs the later fields
  // would give the opposite order.
  EXPECT_LT((Call{"A", "z", kUnk}), (Call{"B", "a", kIn}));
  EXPECT_LT((Call{"A", "a", kUnk}), (Call{"A", "b", kIn}));
  EXPECT_LT((Call{"A", "a", kIn}), (Call{"A", "a", kOut}));
  EXPECT_LT((Call{"A", "a", kOut}), (Call{"A", "a", kUnk}));
  // The first byte of the second name is 0xC3, which is negative as a signed char and would then
  // sort before 'Z'.
  EXPECT_LT((Call{"Z", "a", kIn}), (Call{"\xc3\xa9", "a", kIn}));  // bytes, not signed chars

  std::vector<CChainStatsKey> keys = {
      {chain_of({"b"}), "", false},  {chain_of({"a", "b"}), "", false},
      {chain_of({"ab"}), "", false}, {chain_of({"a"}), " [a]", false},
      {chain_of({"a"}), "", true},   {chain_of({"a"}), "", false},
  };
  std::sort(keys.begin(), keys.end());
  // Chains are compared call by call, so "a" followed by "b" comes after "a" alone but before
  // "ab". For equal chains the label outranks the leaf flag: an unlabelled leaf sorts before a
  // labelled key that is no leaf.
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
  // The probe names its calls by index into the array, so the third call, which differs from the
  // second in direction, is not part of this chain.
  const uint32_t path[] = {0, 1};
  // The last field is the hash. It starts at 0 and is filled in by compute_hash, which has to run
  // before the hash is compared.
  CChainKeyProbe probe{calls.data(), path, 2, " [B]", true, 0};
  probe.compute_hash();
  const CChainStatsKey key = probe.to_key();
  EXPECT_EQ(key, (CChainStatsKey{{{"A", "x", kIn}, {"B", "y", kOut}}, " [B]", true}));
  // A table searched with a probe finds the stored key only if both hash alike and compare equal.
  EXPECT_EQ(CChainStatsKeyHash{}(key), probe.hash);
  EXPECT_TRUE(CChainStatsKeyEq{}(probe, key));

  CChainStatsKey other = key;
  other.is_leaf = false;
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  EXPECT_NE(CChainStatsKeyHash{}(other), probe.hash);
  other = key;
  // For the label just the equality is checked; nothing is asserted about the hash.
  other.caching_process = "";
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  other = key;
  other.call_chain[1].call_direction = kUnk;
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
  EXPECT_NE(CChainStatsKeyHash{}(other), probe.hash);
  // What remains is equal to the start of the probe's chain, so the length has to be compared as
  // well.
  other.call_chain.pop_back();
  EXPECT_FALSE(CChainStatsKeyEq{}(probe, other));
}

}  // namespace
}  // namespace vandrel
