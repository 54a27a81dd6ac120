#include "stats/file/html/chain_tree.h"

#include <gtest/gtest.h>

#include <regex>

#include "stats/file/html/html_test_record.h"
#include "stats/file/html/icicle.h"

namespace vandrel {
namespace {

TEST(ChainForests, RootedChainsGroupByEndPointAndPathsMergeTheirRows) {
  const StatsRec rec = testing::html_test_record();
  const std::vector<ChainRow> rows = sorted_chain_rows(rec);
  const ChainForests forests = build_chain_forests(rows);

  ASSERT_EQ(forests.rooted.size(), 2u);
  const std::vector<ChainNode>& a = forests.rooted.at("A/in");
  ASSERT_EQ(a.size(), 1u);
  const ChainNode& in = a[0];
  EXPECT_EQ(in.count, 3u);
  EXPECT_EQ(in.height, 4u);
  EXPECT_EQ(in.subtree_nodes, 4u);
  ASSERT_EQ(in.children.size(), 1u);
  const ChainNode& out = in.children[0];
  EXPECT_EQ(out.call.call_direction, CallDirection::Outbound);
  // B/work under A/out: a leaf row and a row that calls C, one node of 6 calls.
  ASSERT_EQ(out.children.size(), 1u);
  const ChainNode& work = out.children[0];
  EXPECT_EQ(work.count, 6u);
  ASSERT_EQ(work.rows.size(), 2u);
  EXPECT_FALSE(work.rows[0].key->is_leaf);
  EXPECT_TRUE(work.rows[1].key->is_leaf);
  // Durations of both rows: 3000, 3100, 3200 and 4000 three times.
  EXPECT_EQ(work.figures.median, 3.6);
  EXPECT_EQ(work.figures.min, 3.0);
  EXPECT_EQ(work.figures.max, 4.0);
  EXPECT_TRUE(work.children[0].caching);  // C is a caching process
  EXPECT_FALSE(work.caching);

  // The incomplete trace's chain stays apart, under its top-most span.
  ASSERT_EQ(forests.unrooted.size(), 1u);
  EXPECT_EQ(forests.unrooted.at("B/work")[0].count, 1u);
}

TEST(ChainForests, RepairedRowsAreRootedRowsWithRootsOfUnrootedSpans) {
  StatsRec rec = testing::html_test_record();
  for (auto& [key, value] : rec.stats.at("B").call_chain) {
    if (key.call_chain.size() == 3 && key.is_leaf) value.expect_root.add_root("A/in");
  }
  const std::vector<ChainRow> rows = sorted_chain_rows(rec);
  const ChainForests forests = build_chain_forests(rows);
  const ChainNode& work = forests.rooted.at("A/in")[0].children[0].children[0];
  EXPECT_TRUE(work.repaired);
  EXPECT_FALSE(forests.rooted.at("A/in")[0].repaired);
  EXPECT_FALSE(forests.unrooted.at("B/work")[0].repaired);  // not rooted
}

// The boxes of an icicle: (depth row, x, width) in drawing order.
std::vector<std::tuple<int, double, double>> boxes(const std::string& svg) {
  std::vector<std::tuple<int, double, double>> out;
  const std::regex box("<svg x=\"([0-9.]+)\" y=\"([0-9]+)\" width=\"([0-9.]+)\"");
  for (auto it = std::sregex_iterator(svg.begin(), svg.end(), box); it != std::sregex_iterator();
       ++it) {
    out.emplace_back(std::stoi((*it)[2]) / 20, std::stod((*it)[1]), std::stod((*it)[3]));
  }
  return out;
}

TEST(Icicle, WidthsFollowCallsAndFanOutIsScaledToFitUnderTheCaller) {
  const StatsRec rec = testing::html_test_record();
  const ChainForests forests = build_chain_forests(sorted_chain_rows(rec));
  const ChainNode& in = forests.rooted.at("A/in")[0];
  const std::string svg = icicle_svg({&in}, DurationScale(0.1, 100));
  const auto b = boxes(svg);
  ASSERT_EQ(b.size(), 4u);
  // A/in (3 calls) and A/out (3) span the whole width; B/work's 6 calls fan out from A/out's
  // 3 and are scaled to fit under it; C/get (3 calls) takes half of B/work (6).
  EXPECT_EQ(b[0], std::make_tuple(0, 0.0, kIcicleWidth));
  EXPECT_EQ(b[1], std::make_tuple(1, 0.0, kIcicleWidth));
  EXPECT_EQ(b[2], std::make_tuple(2, 0.0, kIcicleWidth));
  EXPECT_EQ(std::get<0>(b[3]), 3);
  EXPECT_DOUBLE_EQ(std::get<2>(b[3]), kIcicleWidth / 2);
  EXPECT_NE(svg.find("fans out: 6 calls below for 3 calls here"), std::string::npos);
  // The tooltip gives the figures of the rows apart, leaf and not leaf.
  EXPECT_NE(svg.find("\nnot leaf: 3 calls; min / median / avg / max ms: 4 / 4 / 4 / 4"),
            std::string::npos);
  EXPECT_NE(svg.find("\nleaf: 3 calls; min / median / avg / max ms: 3 / 3.1 / 3.1 / 3.2"),
            std::string::npos);
  EXPECT_NE(svg.find("fill=\"url(#hatch-cache)\""), std::string::npos);
}

}  // namespace
}  // namespace vandrel
