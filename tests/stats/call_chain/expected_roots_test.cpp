/*
 * Exercises the repair of chains that do not start at their root. An unrooted chain carries the
 * roots its spans expected; the one with the highest count selects a call-chain file (A/x is kept
 * in A_x.cchain), and a known chain there that ends in the unrooted one supplies the full path.
 * The repaired chain gets a new key, and its value is merged if that key is already taken. Tests
 * write their files first and then call repair, which builds the cache, captures standard output
 * and leaves the findings in the shared report.
 */
#include "stats/call_chain/expected_roots.h"

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "support/report_sections.h"
#include "support/temp_folder.h"
#include "utils/fs.h"
#include "utils/report.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_support::section_lines;
using testing_support::TempFolder;

constexpr auto kIn = CallDirection::Inbound;
constexpr auto kOut = CallDirection::Outbound;

const Call kAx{"A", "x", kIn};
const Call kBy{"B", "y", kOut};

// Each duration also serves as the start time, so a merge that loses or reorders times shows in
// both lists. The count follows from the number of durations.
CChainStatsValue value(bool rooted, uint64_t depth, std::vector<int64_t> durations,
                       std::vector<ExpectedRoot> roots = {}) {
  CChainStatsValue v;
  v.count = durations.size();
  v.depth = depth;
  for (int64_t d : durations) v.times.add(d, d);
  v.rooted = rooted;
  v.expect_root.entries = std::move(roots);
  return v;
}

class ChainRepairTest : public ::testing::Test {
 protected:
  // A failed assertion here ends this helper, not the test that called it.
  void write_cchain(const std::string& key, const std::string& text) {
    ASSERT_FALSE(write_string_to_file(dir.file(key + ".cchain"), text));
  }

  // Repairs the chains of process `process` with standard output captured into `out`.
  void repair(std::string_view process, CChainStatsMap& chains, uint64_t& num_fixes) {
    // Built before the capture starts, so anything printed by the construction is not taken for
    // output of the repair.
    CChainEndPointCache cache(dir.path(), report);
    ::testing::internal::CaptureStdout();
    repair_process_chains(process, chains, cache, num_fixes, report);
    std::fflush(stdout);
    out = ::testing::internal::GetCapturedStdout();
  }

  std::vector<std::string> details() const { return section_lines(report, "Details"); }

  // The cache and the repair both get this report, so lookup failures and the repair's summary
  // stand in one Details list.
  RunReport report;
  TempFolder dir;
  std::string out;
};

// With nothing to repair there is no output at all, not even the line that counts unrooted chains.
TEST_F(ChainRepairTest, OnlyRootedChainsComeBackUnchanged) {
  CChainStatsMap chains;
  chains.emplace(CChainStatsKey{{kAx}, "", false}, value(true, 1, {5, 6}));
  chains.emplace(CChainStatsKey{{kAx, kBy}, "", true}, value(true, 2, {7}));
  uint64_t fixes = 0;
  repair("A", chains, fixes);
  EXPECT_EQ(fixes, 0u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(report.text(), "");
  ASSERT_EQ(chains.size(), 2u);
  EXPECT_EQ(chains.at(CChainStatsKey{{kAx}, "", false}).times.durations(),
            (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(chains.at(CChainStatsKey{{kAx, kBy}, "", true}).times.durations(),
            (std::vector<int64_t>{7}));
}

TEST_F(ChainRepairTest, UnrootedChainGetsTheKnownFullChain) {
  // Of the two known chains, the second alone ends in B/y, so it is the match.
  write_cchain("A_x", "A/x [Inbound] & & \nA/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  CChainStatsMap chains;
  chains.emplace(CChainStatsKey{{kBy}, " [B]", false}, value(false, 1, {30}, {{"A/x", 1}}));
  // The counter is a running total over processes: the repair adds 1 to the 5 already there.
  uint64_t fixes = 5;
  repair("B", chains, fixes);
  EXPECT_EQ(fixes, 6u);
  EXPECT_EQ(out, "");
  EXPECT_EQ(details(),
            std::vector<std::string>{
                "For key 'B'  found 1 non-rooted out of 1 traces with call-chain depths [1]"});
  ASSERT_EQ(chains.size(), 1u);
  const auto& [key, v] = *chains.begin();
  // The leaf flag comes from the known chain, the caching label stays.
  EXPECT_EQ(key, (CChainStatsKey{{kAx, kBy}, " [B]", true}));
  EXPECT_TRUE(v.rooted);
  EXPECT_EQ(v.depth, 2u);
  EXPECT_TRUE(v.looped.empty());
}

// Depth and looped are set anew from the full chain: three calls, with A visited again at the end.
// The old value said depth 1 and had no loop.
TEST_F(ChainRepairTest, RepairedChainSetsDepthAndLoopedOfTheNewChain) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] | A/z [Inbound] & & ");
  CChainStatsMap chains;
  chains.emplace(CChainStatsKey{{{"A", "z", kIn}}, "", false}, value(false, 1, {1}, {{"A/x", 1}}));
  uint64_t fixes = 0;
  repair("A", chains, fixes);
  ASSERT_EQ(fixes, 1u);
  ASSERT_EQ(chains.size(), 1u);
  const auto& repaired = chains.begin()->second;
  EXPECT_EQ(repaired.depth, 3u);
  EXPECT_EQ(repaired.looped, std::vector<std::string>{"A"});
}

// A repaired chain equal to a rooted key of the same process is merged into it, keeping
// every span's data. The end-point is the better of two expected roots.
TEST_F(ChainRepairTest, RepairedChainMergesAllDataIntoRootedEntry) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  const CChainStatsKey full{{kAx, kBy}, "", true};
  CChainStatsValue held = value(true, 2, {10, 20}, {{"r1", 1}, {"A/x", 1}});
  // A marker: the repaired chain visits no process twice, so this text is still there after the
  // merge only if the entry already in the map keeps its own list.
  held.looped = {"kept"};
  held.cc_not_http_ok = 1;
  held.cc_with_error_logs = 1;
  held.http_not_ok.add(500);
  held.error_logs.add("e");
  // A/x has the higher count, 2 against 1, and becomes the end-point.
  CChainStatsValue part = value(false, 1, {30}, {{"A/x", 2}, {"r3", 1}});
  part.cc_not_http_ok = 1;
  part.cc_with_error_logs = 2;
  part.http_not_ok.add(500);
  part.http_not_ok.add(404);
  part.error_logs.add("f", 2);

  CChainStatsMap chains;
  chains.emplace(full, std::move(held));
  chains.emplace(CChainStatsKey{{kBy}, "", true}, std::move(part));
  uint64_t fixes = 0;
  repair("B", chains, fixes);
  EXPECT_EQ(out, "Select best key out of 2 end-points\n");
  EXPECT_EQ(fixes, 1u);
  // The 2 counts chains in the map, not spans, of which there are 3.
  EXPECT_EQ(details(),
            std::vector<std::string>{
                "For key 'B'  found 1 non-rooted out of 2 traces with call-chain depths [1]"});

  ASSERT_EQ(chains.size(), 1u);
  const CChainStatsValue& merged = chains.at(full);
  EXPECT_EQ(merged.count, 3u);
  EXPECT_EQ(merged.depth, 2u);
  EXPECT_EQ(merged.times.durations(), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(merged.times.starts(), (std::vector<int64_t>{10, 20, 30}));
  EXPECT_EQ(merged.looped, std::vector<std::string>{"kept"});
  EXPECT_TRUE(merged.rooted);
  ASSERT_EQ(merged.expect_root.entries.size(), 3u);
  // Counts of the same root are added, 1+2 = 3 for A/x, and a new root goes to the end of the
  // list.
  const std::pair<std::string, uint64_t> roots[] = {{"r1", 1}, {"A/x", 3}, {"r3", 1}};
  for (size_t i = 0; i < 3; ++i) {
    EXPECT_EQ(merged.expect_root.entries[i].proc_oper, roots[i].first);
    EXPECT_EQ(merged.expect_root.entries[i].count, roots[i].second);
  }
  EXPECT_EQ(merged.cc_not_http_ok, 2);
  EXPECT_EQ(merged.cc_with_error_logs, 3);
  EXPECT_EQ(merged.http_not_ok.map(), (std::unordered_map<int16_t, uint64_t>{{500, 2}, {404, 1}}));
  EXPECT_EQ(merged.error_logs.map(), (CountedTexts{{"e", 1}, {"f", 2}}));
}

TEST_F(ChainRepairTest, EqualHighestCountsTakeTheEarlierEndPoint) {
  write_cchain("A_x", "A/x [Inbound] | B/y [Outbound] & & ");
  CChainStatsMap chains;
  // Both counts are 2, so the position decides and the A_x file is used.
  chains.emplace(CChainStatsKey{{kBy}, "", false}, value(false, 1, {1}, {{"A/x", 2}, {"C/z", 2}}));
  uint64_t fixes = 0;
  repair("B", chains, fixes);
  EXPECT_EQ(out, "Select best key out of 2 end-points\n");
  EXPECT_EQ(fixes, 1u);
  EXPECT_EQ(details().size(), 1u);  // C_z was never looked up
}

// Two chains point to an end-point without a file, and the third has no expected root. A failed
// repair leaves them in the map, still unrooted.
TEST_F(ChainRepairTest, EndPointsWithoutFileOrRootsFail) {
  CChainStatsMap chains;
  chains.emplace(CChainStatsKey{{kBy}, "", false}, value(false, 1, {1}, {{"M/q", 1}}));
  chains.emplace(CChainStatsKey{{kBy}, "", true}, value(false, 1, {2}, {{"M/q", 1}}));
  chains.emplace(CChainStatsKey{{{"B", "w", kOut}}, "", true}, value(false, 1, {3}));
  uint64_t fixes = 4;  // of processes repaired before
  repair("B", chains, fixes);
  EXPECT_EQ(fixes, 4u);
  EXPECT_EQ(out,
            "Failed to find call-chain\nFailed to find call-chain\nFailed to find call-chain\n");
  // The missing file is reported once although two chains ask for it, while standard output gets a
  // line for each of the three failures.
  const auto lines = details();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(lines[0],
            "For key 'B'  found 3 non-rooted out of 3 traces with call-chain depths [1, 1, 1]");
  // The message shows the canonical folder, which differs from the temporary folder's path if that
  // contains a symbolic link.
  EXPECT_EQ(lines[1], "Could not find '" + (fs::canonical(dir.path()) / "M_q.cchain").string() +
                          "' so no call-chain available");
  // The 4 comes from the incoming counter, not from this process.
  EXPECT_EQ(lines[2],
            "Failed to fix 3 chains out of 3 non-rooted chains. (4 fixes applied succesful)");
  EXPECT_EQ(chains.size(), 3u);
  for (const auto& [key, v] : chains) EXPECT_FALSE(v.rooted);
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
  // A known chain matches if it ends with the key's chain, so the four named above match B/y and
  // D/d does not. With two matches, the leaf flag of the first is compared with the key's; if they
  // differ, the second is taken unchecked.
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
    EndPointCChains entry;
    for (const std::string& line : c.lines) {
      entry.chains.push_back(CChainStatsKey::parse(line, report));
    }
    // The label belongs to the unrooted chain and must stay the same whether or not a match is
    // found.
    CChainStatsKey key{{kBy}, " [B]", c.key_leaf};
    EXPECT_EQ(remap_call_chain(key, entry, report), c.fixed) << c.lines.size();
    // The first process tells which chain was taken: A or C, or B if the key was left alone.
    EXPECT_EQ(key.call_chain.front().process, c.first_process) << c.lines.size();
    EXPECT_EQ(key.call_chain.back(), kBy);
    EXPECT_EQ(key.is_leaf, c.leaf) << c.lines.size();
    EXPECT_EQ(key.caching_process, " [B]");
  }
  // Only the last case has more than two matches.
  EXPECT_EQ(details(),
            std::vector<std::string>{
                "NO FIX: 3 matches found for non-rooted '[Call { process: \"B\", method: \"y\", "
                "call_direction: Outbound }]'"});
}

// The limit on matches seen through the whole repair: three known chains end in B/y, so the file
// is found but gives no answer, and the chain stays under its old key.
TEST_F(ChainRepairTest, ThreeMatchesLeaveTheChainUnrooted) {
  write_cchain("A_x",
               "A/x [Inbound] | B/y [Outbound] & & \n"
               "A/x [Inbound] | C/w [Outbound] | B/y [Outbound] & & \n"
               "A/x [Inbound] | B/y [Outbound] & &  *LEAF*");
  CChainStatsMap chains;
  chains.emplace(CChainStatsKey{{kBy}, "", false}, value(false, 1, {1}, {{"A/x", 1}}));
  uint64_t fixes = 0;
  repair("B", chains, fixes);
  EXPECT_EQ(fixes, 0u);
  const auto lines = details();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_TRUE(lines[1].starts_with("NO FIX: 3 matches found for non-rooted '[Call {"));
  EXPECT_EQ(lines[2],
            "Failed to fix 1 chains out of 1 non-rooted chains. (0 fixes applied succesful)");
  EXPECT_EQ(chains.count(CChainStatsKey{{kBy}, "", false}), 1u);
}

}  // namespace
}  // namespace vandrel
