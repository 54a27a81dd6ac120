#include "stats/stats_rec.h"

#include <gtest/gtest.h>

#include "stats/stats_test_support.h"
#include "utils/datetime.h"

namespace vandrel {
namespace {

using testing::make_span;
using testing::make_trace;

TEST(StatsRec, NewCopiesParameters) {
  StatsRecParams p;
  p.caching_processes = {"cache"};
  p.num_endpoints = 2;
  p.num_incomplete_traces = 3;
  p.init_num_unrooted_cc = 4;
  p.num_fixes = 5;
  p.num_unrooted_cc_after_fixes = 6;
  p.num_files = 7;
  const StatsRec rec(p);
  EXPECT_EQ(rec.version.major, 0);
  EXPECT_EQ(rec.version.minor, 2);
  EXPECT_EQ(rec.caching_processes, std::vector<std::string>{"cache"});
  EXPECT_EQ(rec.num_endpoints, 2u);
  EXPECT_EQ(rec.num_incomplete_traces, 3u);
  EXPECT_EQ(rec.init_num_unrooted_cc, 4u);
  EXPECT_EQ(rec.num_fixes, 5u);
  EXPECT_EQ(rec.num_unrooted_cc_after_fixes, 6u);
  EXPECT_EQ(rec.num_files, 7);
  EXPECT_EQ(rec.num_call_chains, 0u);
  EXPECT_TRUE(rec.trace_id.empty());
  EXPECT_TRUE(rec.stats.empty());
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

TEST(StatsRec, ExtendCountsTracesOncePerProcessAndOperation) {
  Trace t = make_trace(
      "t1", {make_span("A", "x", Position::root()), make_span("A", "x", Position::parent(0)),
             make_span("B", "y", Position::parent(1)), make_span("", "z", Position::parent(0))});
  t.duration_micros = 77;
  t.time_to_respond_micros = 66;
  StatsRec rec(StatsRecParams{});
  rec.extend_statistics(TraceExt{t, "t1"});
  ASSERT_EQ(rec.stats.size(), 3u);
  EXPECT_EQ(rec.stats.at("A").num_traces, 1u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").count, 2u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").num_traces, 1u);
  EXPECT_EQ(rec.stats.at("B").method.at("y").count, 1u);
  EXPECT_EQ(rec.stats.at("-").method.at("z").count, 1u);

  rec.extend_statistics(TraceExt{t, "t1"});
  EXPECT_EQ(rec.stats.at("A").num_traces, 2u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").count, 4u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").num_traces, 2u);
  EXPECT_EQ(rec.stats.at("-").num_traces, 2u);
  EXPECT_EQ(rec.trace_id, (std::vector<std::string>{"t1", "t1"}));
  EXPECT_EQ(rec.root_call, (std::vector<std::string>{"A/x", "A/x"}));
  EXPECT_EQ(rec.num_spans, (std::vector<uint64_t>{4, 4}));
  EXPECT_EQ(rec.duration_micros, (std::vector<int64_t>{77, 77}));
  EXPECT_EQ(rec.time_to_respond_micros, (std::vector<int64_t>{66, 66}));
  EXPECT_EQ(rec.start_dt.size(), 2u);
  EXPECT_EQ(rec.end_dt.size(), 2u);

  // Chains: [A/x], [A/x, A/x], [A/x, A/x, B/y], [A/x, -/z]; all rooted.
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{4, 0}));
}

TEST(StatsRec, StartTimesInEpochMicros) {
  set_tz_offset_minutes(60);
  Trace t = make_trace("t", {make_span("A", "x", Position::root())});
  t.spans.items[0].start_dt = DateTime{7'200'000'000};  // 02:00 local is 01:00 UTC
  StatsRec rec(StatsRecParams{});
  rec.extend_statistics(TraceExt{t, "t"});
  set_tz_offset_minutes(0);
  EXPECT_EQ(rec.stats.at("A").method.at("x").start_dt_micros, std::vector<int64_t>{3'600'000'000});
  EXPECT_EQ(rec.stats.at("A").call_chain.begin()->second.start_dt_micros,
            std::vector<int64_t>{3'600'000'000});
}

TEST(StatsRec, CountsUnrootedChains) {
  const Trace t = make_trace("t", {make_span("A", "x", Position::missing_parent()),
                                   make_span("B", "y", Position::parent(0)),
                                   make_span("C", "z", Position::missing_parent())});
  StatsRec rec(StatsRecParams{});
  rec.extend_statistics(TraceExt{t, "t"});
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{3, 3}));
}

}  // namespace
}  // namespace vandrel
