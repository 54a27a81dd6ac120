#include "stats/call_chain/expected_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "stats/stats_test_support.h"
#include "support/temp_folder.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing::report_lines;
using testing_support::TempFolder;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

const Call kAx{"A", "x", kIn};
const Call kBy{"B", "y", kOut};

CChainStatsValue value(bool rooted, uint64_t depth, std::vector<int64_t> durations,
                       std::vector<ExpectedRoot> roots = {}) {
  CChainStatsValue v;
  v.count = durations.size();
  v.depth = depth;
  v.start_dt_micros = durations;
  v.duration_micros = std::move(durations);
  v.rooted = rooted;
  v.expect_root.entries = std::move(roots);
  return v;
}

class ChainRepairTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override { clear_report(); }

  void write_cchain(const std::string& key, const std::string& text) {
    ASSERT_FALSE(write_string_to_file(dir.file(key + ".cchain"), text));
  }

  // Runs the repair with standard output captured into `out`.
  ProcessStatsMap repair(ProcessStatsMap stats, uint64_t& num_fixes) {
    CChainEndPointCache cache(dir.path());
    ::testing::internal::CaptureStdout();
    ProcessStatsMap fixed = fix_unrooted_chains(std::move(stats), cache, num_fixes);
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
    return fixed;
  }

  TempFolder dir;
  std::string out;
};

TEST_F(ChainRepairTest, OnlyRootedChainsComeBackUnchanged) {
  ProcessStatsMap stats;
  stats["A"].call_chain.emplace(CChainStatsKey{{kAx}, "", false}, value(true, 1, {5, 6}));
  stats["B"].call_chain.emplace(CChainStatsKey{{kAx, kBy}, "", true}, value(true, 2, {7}));
  stats["B"].num_traces = 3;
  uint64_t fixes = 0;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  EXPECT_EQ(fixes, 0u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(report_text(), "");
  ASSERT_EQ(fixed.size(), 2u);
  EXPECT_EQ(fixed.at("B").num_traces, 3u);
  EXPECT_EQ(fixed.at("A").call_chain.at(CChainStatsKey{{kAx}, "", false}).duration_micros,
            (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(fixed.at("B").call_chain.count(CChainStatsKey{{kAx, kBy}, "", true}), 1u);
}

TEST_F(ChainRepairTest, UnrootedChainGetsTheKnownFullChain) {
  write_cchain("A_x", "A/x [Inbound] & & \nA/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  ProcessStatsMap stats;
  stats["B"].call_chain.emplace(CChainStatsKey{{kBy}, " [B]", false},
                                value(false, 1, {30}, {{"A/x", 1}}));
  uint64_t fixes = 5;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  EXPECT_EQ(fixes, 6u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(report_lines("Details"),
            std::vector<std::string>{
                "For key 'B'  found 1 non-rooted out of 1 traces with call-chain depths [1]"});
  const auto& chains = fixed.at("B").call_chain;
  ASSERT_EQ(chains.size(), 1u);
  const auto& [key, v] = *chains.begin();
  // The leaf flag comes from the known chain, the caching label stays.
  EXPECT_EQ(key, (CChainStatsKey{{kAx, kBy}, " [B]", true}));
  EXPECT_TRUE(v.rooted);
  EXPECT_EQ(v.depth, 2u);
  EXPECT_TRUE(v.looped.empty());
}

TEST_F(ChainRepairTest, RepairedChainSetsDepthAndLoopedOfTheNewChain) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] | A/z [Inbound] & & ");
  ProcessStatsMap stats;
  CChainStatsValue v = value(false, 1, {1}, {{"A/x", 1}});
  stats["A"].call_chain.emplace(CChainStatsKey{{{"A", "z", kIn}}, "", false}, std::move(v));
  uint64_t fixes = 0;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  ASSERT_EQ(fixes, 1u);
  const auto& repaired = fixed.at("A").call_chain.begin()->second;
  EXPECT_EQ(repaired.depth, 3u);
  EXPECT_EQ(repaired.looped, std::vector<std::string>{"A"});
}

// A repaired chain equal to a rooted key of the same process is merged into it, keeping
// every span's data. The end-point is the better of two expected roots.
TEST_F(ChainRepairTest, RepairedChainMergesAllDataIntoRootedEntry) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  const CChainStatsKey full{{kAx, kBy}, "", true};
  CChainStatsValue held = value(true, 2, {10, 20}, {{"r1", 1}, {"A/x", 1}});
  held.looped = {"kept"};
  held.cc_not_http_ok = 1;
  held.cc_with_error_logs = 1;
  held.http_not_ok.counts = {{500, 1}};
  held.error_logs.counts = {{"e", 1}};
  CChainStatsValue part = value(false, 1, {30}, {{"A/x", 2}, {"r3", 1}});
  part.cc_not_http_ok = 1;
  part.cc_with_error_logs = 2;
  part.http_not_ok.counts = {{500, 1}, {404, 1}};
  part.error_logs.counts = {{"f", 2}};

  ProcessStatsMap stats;
  stats["B"].call_chain.emplace(full, std::move(held));
  stats["B"].call_chain.emplace(CChainStatsKey{{kBy}, "", true}, std::move(part));
  uint64_t fixes = 0;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  EXPECT_EQ(out, "Select best key out of 2 end-points\n");
  EXPECT_EQ(fixes, 1u);
  EXPECT_EQ(report_lines("Details"),
            std::vector<std::string>{
                "For key 'B'  found 1 non-rooted out of 2 traces with call-chain depths [1]"});

  const auto& chains = fixed.at("B").call_chain;
  ASSERT_EQ(chains.size(), 1u);
  const CChainStatsValue& merged = chains.at(full);
  EXPECT_EQ(merged.count, 3u);
  EXPECT_EQ(merged.depth, 2u);
  EXPECT_EQ(merged.duration_micros, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(merged.start_dt_micros, (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(merged.looped, std::vector<std::string>{"kept"});
  EXPECT_TRUE(merged.rooted);
  ASSERT_EQ(merged.expect_root.entries.size(), 3u);
  const std::pair<std::string, uint64_t> roots[] = {{"r1", 1}, {"A/x", 3}, {"r3", 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(merged.expect_root.entries[i].proc_oper, roots[i].first);
    EXPECT_EQ(merged.expect_root.entries[i].count, roots[i].second);
  }
  EXPECT_EQ(merged.cc_not_http_ok, 2);
  EXPECT_EQ(merged.cc_with_error_logs, 3);
  EXPECT_EQ(merged.http_not_ok.counts, (std::unordered_map<int16_t, uint64_t>{{500, 2}, {404, 1}}));
  EXPECT_EQ(merged.error_logs.counts,
            (std::unordered_map<std::string, uint64_t>{{"e", 1}, {"f", 2}}));
}

TEST_F(ChainRepairTest, EqualHighestCountsTakeTheEarlierEndPoint) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] & & ");
  ProcessStatsMap stats;
  stats["B"].call_chain.emplace(CChainStatsKey{{kBy}, "", false},
                                value(false, 1, {1}, {{"A/x", 2}, {"C/z", 2}}));
  uint64_t fixes = 0;
  repair(std::move(stats), fixes);
  EXPECT_EQ(out, "Select best key out of 2 end-points\n");
  EXPECT_EQ(fixes, 1u);
  EXPECT_EQ(report_lines("Details").size(), 1u);  // C_z was never looked up
}

TEST_F(ChainRepairTest, EndPointsWithoutFileOrRootsFail) {
  ProcessStatsMap stats;
  auto& chains = stats["B"].call_chain;
  chains.emplace(CChainStatsKey{{kBy}, "", false}, value(false, 1, {1}, {{"M/q", 1}}));
  chains.emplace(CChainStatsKey{{kBy}, "", true}, value(false, 1, {2}, {{"M/q", 1}}));
  chains.emplace(CChainStatsKey{{{"B", "w", kOut}}, "", true}, value(false, 1, {3}));
  uint64_t fixes = 4;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  EXPECT_EQ(fixes, 4u);
  EXPECT_EQ(out,
            "Failed to find call-chain\nFailed to find call-chain\nFailed to find call-chain\n");
  const auto details = report_lines("Details");
  ASSERT_EQ(details.size(), 3u);
  EXPECT_EQ(details[0],
            "For key 'B'  found 3 non-rooted out of 3 traces with call-chain depths [1, 1, 1]");
  EXPECT_EQ(details[1], "Could not find '" + (fs::canonical(dir.path()) / "M_q.cchain").string() +
                            "' so no call-chain available");
  EXPECT_EQ(details[2],
            "Failed to fix 3 chains out of 3 non-rooted chains. (4 fixes applied succesful)");
  EXPECT_EQ(fixed.at("B").call_chain.size(), 3u);
  for (const auto& [key, v] : fixed.at("B").call_chain) EXPECT_FALSE(v.rooted);
}

TEST_F(ChainRepairTest, RemapMatchRules) {
  const std::string bc = "A/x [Inbound] | B/y [Outbound] & & ";
  const std::string bc_leaf = "A/x [Inbound] | B/y [Outbound] & &  *LEAF*";
  const std::string other = "C/x [Inbound] | B/y [Outbound] & &  *LEAF*";
  const std::string longer = "A/x [Inbound] | C/w [Outbound] | B/y [Outbound] & & ";
  struct Case {
    std::vector<std::string> lines;
    bool key_leaf;
    bool fixed;
    std::string first_process;  // of the chain taken
    bool leaf;                  // of the key after the call
  };
  const Case cases[] = {
      {{"D/d [Inbound] & & "}, false, false, "B", false},  // no match
      {{bc_leaf}, false, true, "A", true},                 // one match gives its leaf flag
      {{bc_leaf, bc}, false, true, "A", false},            // first's leaf differs: second
      {{bc_leaf, bc}, true, true, "A", true},              // first fits
      {{bc_leaf, other}, false, true, "C", true},          // second whatever its flag
      {{bc, other}, false, true, "A", false},
      {{bc, longer, other}, false, false, "B", false},  // three: no fix
  };
  for (const Case& c : cases) {
    clear_report();
    EndPointCChains entry;
    for (const std::string& line : c.lines) entry.chains.push_back(CChainStatsKey::parse(line));
    CChainStatsKey key{{kBy}, " [B]", c.key_leaf};
    EXPECT_EQ(key.remap_callchain(entry), c.fixed) << c.lines.size();
    EXPECT_EQ(key.call_chain.front().process, c.first_process) << c.lines.size();
    EXPECT_EQ(key.call_chain.back(), kBy);
    EXPECT_EQ(key.is_leaf, c.leaf) << c.lines.size();
    EXPECT_EQ(key.caching_process, " [B]");
  }
  EXPECT_EQ(report_lines("Details"),
            std::vector<std::string>{
                "NO FIX: 3 matches found for non-rooted '[Call { process: \"B\", method: \"y\", "
                "call_direction: Outbound }]'"});
}

TEST_F(ChainRepairTest, ThreeMatchesLeaveTheChainUnrooted) {
  write_cchain("A_x",
               "A/x [Inbound] | B/y [Outbound] & & \n"
               "A/x [Inbound] | C/w [Outbound] | B/y [Outbound] & & \n"
               "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  ProcessStatsMap stats;
  stats["B"].call_chain.emplace(CChainStatsKey{{kBy}, "", false},
                                value(false, 1, {1}, {{"A/x", 1}}));
  uint64_t fixes = 0;
  const ProcessStatsMap fixed = repair(std::move(stats), fixes);
  EXPECT_EQ(fixes, 0u);
  const auto details = report_lines("Details");
  ASSERT_EQ(details.size(), 3u);
  EXPECT_TRUE(details[1].starts_with("NO FIX: 3 matches found for non-rooted '[Call {"));
  EXPECT_EQ(details[2],
            "Failed to fix 1 chains out of 1 non-rooted chains. (0 fixes applied succesful)");
  EXPECT_EQ(fixed.at("B").call_chain.count(CChainStatsKey{{kBy}, "", false}), 1u);
}

}  // namespace
}  // namespace vandrel
