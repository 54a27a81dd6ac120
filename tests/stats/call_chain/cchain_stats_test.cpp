/*
 * Checks how single calls add up in a call-chain value and how that value becomes one line of the
 * report. add_call collects times, status codes, messages and expected roots;
 * append_report_stats_line then joins them with the chain's key and the numbers of files and
 * traces. The process passed in must be that of the key's last call. The decimal sign is a setting
 * outside the value, so the formatting test sets it before it renders.
 */
#include "stats/call_chain/cchain_stats.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <initializer_list>

#include "support/fatal_message.h"
#include "support/settings.h"

namespace vandrel {
namespace {

using testing_support::fatal_message;
using testing_support::ScopedCommaFloat;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

using Codes = std::vector<int16_t>;
// Error-log messages as the statistics take them, with their hashes.
std::vector<HashedText> Msgs(std::initializer_list<std::string_view> texts) {
  std::vector<HashedText> out;
  for (const std::string_view text : texts) out.push_back(HashedText{text, text_hash(text)});
  return out;
}

// The row of the call-chain table (appended to a line that was there before).
std::string row(const CChainStatsValue& v, std::string_view process, const CChainStatsKey& key,
                int32_t num_files, double num_traces) {
  // The x stands for earlier text in the buffer. It must survive, as the row is appended and not
  // assigned.
  FigureScratch scratch;
  std::string out = "x";
  v.append_report_stats_line(out, process, key, num_files, num_traces, scratch);
  EXPECT_EQ(out.front(), 'x');
  return out.substr(1);
}

// The second value is the hash that the report line test expects as hex for the same chain text.
TEST(CcHash, KnownValues) {
  EXPECT_EQ(cc_hash("abc"), 0xd4c9208d4fc8c00fULL);
  EXPECT_EQ(cc_hash("A/x [Inbound] | B/y [Outbound] & &  *LEAF*"), 0x2e55a2faa03af4f1ULL);
  EXPECT_NE(cc_hash(""), cc_hash("a"));
  EXPECT_NE(cc_hash("abcdefgh"),
            cc_hash(std::string_view("abcdefgh\0", 9)));  // lengths 8/4/1 steps differ
}

TEST(ExpectedRoots, CountsInOrderOfFirstSight) {
  ExpectedRoots roots;
  roots.add_root("r1");
  roots.add_root("r2");
  roots.add_root("r2");
  ASSERT_EQ(roots.entries.size(), 2u);
  EXPECT_EQ(roots.entries[0].proc_oper, "r1");
  EXPECT_EQ(roots.entries[0].count, 1u);
  EXPECT_EQ(roots.entries[1].proc_oper, "r2");
  EXPECT_EQ(roots.entries[1].count, 2u);
}

TEST(CChainStatsValue, AddCall) {
  CChainStatsValue v(2, {"A"}, true);
  // The first call carries two codes but raises cc_not_http_ok by 1, its third argument. The calls
  // add up to 1+0+1 = 2, the codes to one 404 and two 500s.
  v.add_call(10, 1500, 1, 1, Codes{404, 500}, Msgs({"boom", "boom"}), false, "r1");
  v.add_call(20, 2500, 0, 0, Codes{}, Msgs({}), true, "r2");
  v.add_call(30, 500, 1, 0, Codes{500}, Msgs({}), false, "r1");
  EXPECT_EQ(v.count, 3u);
  EXPECT_EQ(v.depth, 2u);
  EXPECT_EQ(v.times.starts(), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(v.times.durations(), (std::vector<int64_t>{1500, 2500, 500}));
  EXPECT_EQ(v.cc_not_http_ok, 2);
  EXPECT_EQ(v.cc_with_error_logs, 1);
  EXPECT_EQ(v.http_not_ok.map(), (std::unordered_map<int16_t, uint64_t>{{404, 1}, {500, 2}}));
  EXPECT_EQ(v.error_logs.map(), (CountedTexts{{"boom", 2}}));
  ASSERT_EQ(v.expect_root.entries.size(), 1u);  // rooted spans add nothing
  EXPECT_EQ(v.expect_root.entries[0].count, 2u);
  EXPECT_TRUE(v.rooted);  // the value keeps the flag it was created with
}

TEST(CChainStatsValue, ReportLine) {
  const ScopedCommaFloat point(false);
  const CChainStatsKey leaf{{{"A", "x", kIn}, {"B", "y", kOut}}, "", true};
  CChainStatsValue one(2, {}, true);
  one.add_call(0, 1500, 0, 0, Codes{}, Msgs({}), true, "A/x");
  // 1.5 ms over 2 traces gives 0.75, and 1 call over 2 traces gives 0.5. A single call has no
  // median and no rate, shown as --.
  EXPECT_EQ(row(one, "B", leaf, 1, 2.0),
            "A/x [Inbound] | B/y [Outbound] & &  *LEAF*;2e55a2faa03af4f1; A/x; B/y; true; 2; 1; "
            "false; []; ; 1.5; --; 1.5; 1.5; 0.5; --; 0.75; 0.75; 0; 0");

  // Three spans, a revisit, a label, not a leaf.
  const CChainStatsKey looped{{{"A", "x", kIn}, {"B", "y", kOut}, {"A", "z", kIn}}, " [B]", false};
  CChainStatsValue three(3, {"A"}, false);
  for (int64_t d : {1000, 4000, 2000}) {
    three.add_call(d, d, 1, d == 1000 ? 1 : 0, Codes{503}, Msgs({}), false, "A/x");
  }
  // 7 ms over 4 traces gives 1.75, and 3 calls over 4 traces give 0.75. The 0 after 1.75 is the
  // figure that repeats 0.75 for the leaf above; this chain is no leaf. One call of three has
  // error logs, hence 0.333.
  const std::string line = row(three, "A", looped, 0, 4.0);
  std::string text;
  append_call_chain_key(text, looped.call_chain, looped.caching_process, false);
  EXPECT_EQ(line, text + ";" + fmt::format("{:x}", cc_hash(text)) +
                      "; A/x; A/z; false; 3; 3; true; [\"A\"];  [B]; 1; 2; "
                      "2.3333333333333335; 4; 0.75; --; 1.75; 0; 1; "
                      "0.3333333333333333");

  // Enough calls for a median and a rate; the rate drops as many gaps as there are files.
  CChainStatsValue many(1, {}, true);
  for (int64_t i = 0; i < 13; ++i) {
    // Starts lie 0.1 s apart up to 1.1 s, then one follows at 60 s. With one file the 58.9 s gap
    // is dropped, and 11 gaps in 1.1 s make 10 per second. With no file, 12 gaps in 60 s make 0.2.
    many.add_call(i < 12 ? i * 100'000 : 60'000'000, 1000, 0, 0, Codes{}, Msgs({}), true, "A/x");
  }
  const CChainStatsKey single{{{"A", "x", kIn}}, "", false};
  EXPECT_TRUE(row(many, "A", single, 1, 13.0).ends_with("; ; 1; 1; 1; 1; 1; 10; 1; 0; 0; 0"))
      << row(many, "A", single, 1, 13.0);
  EXPECT_TRUE(row(many, "A", single, 0, 13.0).ends_with("; ; 1; 1; 1; 1; 1; 0.2; 1; 0; 0; 0"))
      << row(many, "A", single, 0, 13.0);

  // The comma replaces the point inside figures; semicolons still separate the fields.
  const ScopedCommaFloat comma(true);
  EXPECT_EQ(row(one, "B", leaf, 1, 2.0),
            "A/x [Inbound] | B/y [Outbound] & &  *LEAF*;2e55a2faa03af4f1; A/x; B/y; true; 2; 1; "
            "false; []; ; 1,5; --; 1,5; 1,5; 0,5; --; 0,75; 0,75; 0; 0");
}

TEST(CChainStatsValue, ReportLineFatalErrors) {
  CChainStatsValue v(1, {}, true);
  v.add_call(0, 1, 0, 0, Codes{}, Msgs({}), true, "A/x");
  EXPECT_EQ(fatal_message([&] { row(v, "A", CChainStatsKey{}, 0, 1.0); }), "Call chain is empty!");
  const CChainStatsKey key{{{"A", "x", kIn}}, "", false};
  // The chain ends in process A, so asking for the row of B is fatal.
  EXPECT_THROW(row(v, "B", key, 0, 1.0), FatalError);
}

}  // namespace
}  // namespace vandrel
