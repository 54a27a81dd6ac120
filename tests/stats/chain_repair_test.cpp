// The repair of a whole record, as the pipeline runs it: the end-point's complete traces teach
// the cache their chains, and the chains of its incomplete traces are repaired from them.
#include "stats/chain_repair.h"

#include <gtest/gtest.h>

#include <algorithm>

#include "stats/stats_builder.h"
#include "stats/stats_test_support.h"
#include "support/report_sections.h"
#include "support/temp_folder.h"

namespace vandrel {
namespace {

using testing::kMissing;
using testing::kRoot;
using testing_support::section_lines;
using testing_support::TempFolder;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

class ChainRepairRecordTest : public testing::StatsTest {
 protected:
  TempFolder dir;
  StatsBuilder builder{{}};
};

TEST_F(ChainRepairRecordTest, EveryProcessOfTheRecordIsRepaired) {
  // A/x -> B/y -> C/z complete; the same with B/y's parent missing.
  const Trace complete =
      trace("t1", {{"A", "x", kRoot, "server"}, {"B", "y", 0, "client"}, {"C", "z", 1, "server"}});
  const Trace incomplete = trace(
      "t2", {{"A", "x", kRoot, "server"}, {"B", "y", kMissing, "client"}, {"C", "z", 1, "server"}});
  ASSERT_EQ(incomplete.root_call, "A/x");

  RunReport cache_lines;  // what loading the call-chain files finds
  CChainEndPointCache cache(dir.path(), cache_lines);
  StatsRec learned;
  builder.add(learned, complete, report);
  std::vector<CChainStatsKey> known;
  for (const auto& [process, stats] : learned.stats) {
    for (const auto& [key, value] : stats.call_chain) known.push_back(key);
  }
  cache.create_update_entry("A_x", known);

  StatsRec rec;
  builder.add(rec, incomplete, report);
  ASSERT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{3, 2}));
  EXPECT_EQ(repair_unrooted_chains(rec, cache, report), 2u);
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{3, 0}));

  // The chains are those of the complete trace; the other figures stay as they were.
  const CallChain ab = {{"A", "x", kIn}, {"B", "y", kOut}};
  const CallChain abc = {{"A", "x", kIn}, {"B", "y", kOut}, {"C", "z", kIn}};
  ASSERT_EQ(rec.stats.at("B").call_chain.size(), 1u);
  EXPECT_EQ(rec.stats.at("B").call_chain.begin()->first, (CChainStatsKey{ab, "", false}));
  ASSERT_EQ(rec.stats.at("C").call_chain.size(), 1u);
  const auto& [c_key, c_value] = *rec.stats.at("C").call_chain.begin();
  EXPECT_EQ(c_key, (CChainStatsKey{abc, "", true}));
  EXPECT_EQ(c_value.depth, 3u);
  EXPECT_EQ(c_value.times.durations(), std::vector<int64_t>{1000});
  EXPECT_EQ(rec.stats.at("B").num_traces, 1u);
  EXPECT_EQ(rec.stats.at("B").num_outbound_calls, 1u);
  EXPECT_EQ(rec.stats.at("C").method.at("z").count, 1u);
  EXPECT_EQ(rec.trace_id, TextList{"t2"});

  // One line per process with unrooted chains (processes come in no defined order).
  std::vector<std::string> details = section_lines(report, "Details");
  std::sort(details.begin(), details.end());
  EXPECT_EQ(details,
            (std::vector<std::string>{
                "For key 'B'  found 1 non-rooted out of 1 traces with call-chain depths [1]",
                "For key 'C'  found 1 non-rooted out of 1 traces with call-chain depths [2]"}));
  cache.release();
}

TEST_F(ChainRepairRecordTest, RecordWithoutUnrootedChainsIsLeftAlone) {
  StatsRec rec;
  builder.add(rec, trace("t", {{"A", "x"}, {"B", "y", 0}}), report);
  std::string before;
  rec.append_csv(before);
  CChainEndPointCache cache(dir.path(), report);
  EXPECT_EQ(repair_unrooted_chains(rec, cache, report), 0u);
  std::string after;
  rec.append_csv(after);
  EXPECT_EQ(after, before);
  EXPECT_EQ(report.text(), "");
  cache.release();
  EXPECT_TRUE(dir.names().empty());
}

}  // namespace
}  // namespace vandrel
