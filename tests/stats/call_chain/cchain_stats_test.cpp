#include "stats/call_chain/cchain_stats.h"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include "stats/stats_test_support.h"
#include "utils/comma_float.h"

namespace vandrel {
namespace {

using testing::expect_fatal;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

struct CommaReset {
  ~CommaReset() { set_comma_float(false); }
};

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
  v.add_call(10, 1500, 1, 1, std::vector<int16_t>{404, 500},
             std::vector<std::string>{"boom", "boom"}, false, "r1");
  v.add_call(20, 2500, 0, 0, std::vector<int16_t>{}, std::vector<std::string>{}, true, "r2");
  v.add_call(30, 500, 1, 0, std::vector<int16_t>{500}, std::vector<std::string>{}, false, "r1");
  EXPECT_EQ(v.count, 3u);
  EXPECT_EQ(v.depth, 2u);
  EXPECT_EQ(v.start_dt_micros, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(v.duration_micros, (std::vector<int64_t>{1500, 2500, 500}));
  EXPECT_EQ(v.cc_not_http_ok, 2);
  EXPECT_EQ(v.cc_with_error_logs, 1);
  EXPECT_EQ(v.http_not_ok.counts, (std::unordered_map<int16_t, uint64_t>{{404, 1}, {500, 2}}));
  EXPECT_EQ(v.error_logs.counts, (std::unordered_map<std::string, uint64_t>{{"boom", 2}}));
  ASSERT_EQ(v.expect_root.entries.size(), 1u);  // rooted spans add nothing
  EXPECT_EQ(v.expect_root.entries[0].count, 2u);
  EXPECT_TRUE(v.rooted);  // the value keeps the flag it was created with
}

TEST(CChainStatsValue, ReportLine) {
  CommaReset reset;
  set_comma_float(false);
  const CChainStatsKey leaf{{{"A", "x", kIn}, {"B", "y", kOut}}, "", true};
  CChainStatsValue one(2, {}, true);
  one.add_call(0, 1500, 0, 0, std::vector<int16_t>{}, std::vector<std::string>{}, true, "A/x");
  EXPECT_EQ(one.report_stats_line("B", leaf, 1, 2.0),
            "A/x [Inbound] | B/y [Outbound] & &  *LEAF*;2e55a2faa03af4f1; A/x; B/y; true; 2; 1; "
            "false; []; ; 1.5; --; 1.5; 1.5; 0.5; --; 0.75; 0.75; 0; 0");

  // Three spans, a revisit, a label, not a leaf.
  const CChainStatsKey looped{{{"A", "x", kIn}, {"B", "y", kOut}, {"A", "z", kIn}}, " [B]", false};
  CChainStatsValue three(3, {"A"}, false);
  for (int64_t d : {1000, 4000, 2000}) {
    three.add_call(d, d, 1, d == 1000 ? 1 : 0, std::vector<int16_t>{503},
                   std::vector<std::string>{}, false, "A/x");
  }
  const std::string line = three.report_stats_line("A", looped, 0, 4.0);
  const std::string text = call_chain_key(looped.call_chain, looped.caching_process, false);
  EXPECT_EQ(line, text + ";" + fmt::format("{:x}", cc_hash(text)) +
                      "; A/x; A/z; false; 3; 3; true; [\"A\"];  [B]; 1; 2; "
                      "2.3333333333333335; 4; 0.75; --; 1.75; 0; 1; "
                      "0.3333333333333333");

  set_comma_float(true);
  EXPECT_EQ(one.report_stats_line("B", leaf, 1, 2.0),
            "A/x [Inbound] | B/y [Outbound] & &  *LEAF*;2e55a2faa03af4f1; A/x; B/y; true; 2; 1; "
            "false; []; ; 1,5; --; 1,5; 1,5; 0,5; --; 0,75; 0,75; 0; 0");
}

TEST(CChainStatsValue, ReportLineFatalErrors) {
  CChainStatsValue v(1, {}, true);
  v.add_call(0, 1, 0, 0, std::vector<int16_t>{}, std::vector<std::string>{}, true, "A/x");
  expect_fatal([&] { v.report_stats_line("A", CChainStatsKey{}, 0, 1.0); }, "Call chain is empty!");
  const CChainStatsKey key{{{"A", "x", kIn}}, "", false};
  EXPECT_THROW(v.report_stats_line("B", key, 0, 1.0), FatalError);
}

}  // namespace
}  // namespace vandrel
