/*
 * Checks what a statistics record holds when new and after traces are added to it, reading its
 * fields directly rather than its text. Traces come from the shared fixture and go through a
 * StatsBuilder, which fills the lists per trace and the nested figures per process, operation and
 * call chain. The counts of call chains are then derived from the record.
 */
#include "stats/stats_rec.h"

#include <gtest/gtest.h>

#include "stats/stats_builder.h"
#include "stats/stats_test_support.h"

namespace vandrel {
namespace {

using testing::kMissing;
using testing::kRoot;
using testing_support::ScopedTzOffset;

class StatsRecTest : public testing::StatsTest {
 protected:
  // Built without caching processes, and new for each test like the rest of the fixture.
  StatsBuilder builder{{}};
};

TEST(StatsRec, NewRecordHoldsItsCachingProcessesOnly) {
  const StatsRec rec(std::vector<std::string>{"cache"});
  EXPECT_EQ(rec.version.major, 0);
  EXPECT_EQ(rec.version.minor, 2);
  EXPECT_EQ(rec.caching_processes, std::vector<std::string>{"cache"});
  EXPECT_EQ(rec.num_files, 0);
  EXPECT_EQ(rec.num_endpoints, 0u);
  EXPECT_EQ(rec.num_incomplete_traces, 0u);
  EXPECT_EQ(rec.num_call_chains, 0u);
  EXPECT_EQ(rec.init_num_unrooted_cc, 0u);
  EXPECT_EQ(rec.num_fixes, 0u);
  EXPECT_EQ(rec.num_unrooted_cc_after_fixes, 0u);
  EXPECT_TRUE(rec.trace_id.empty());
  EXPECT_TRUE(rec.stats.empty());
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{0, 0}));
}

// The second span ends at 10 + 67 = 77, after the root's 66, so the duration is 77 but the time to
// respond 66. A/x occurs twice in the trace: two calls, one trace. The empty process name is filed
// under "-".
TEST_F(StatsRecTest, AddingCountsTracesOncePerProcessAndOperation) {
  const Trace t = trace("t1", {{"A", "x", kRoot, std::nullopt, 0, 66},
                               {"A", "x", 0, std::nullopt, 10, 67},
                               {"B", "y", 1, std::nullopt, 20, 10},
                               {"", "z", 0, std::nullopt, 30, 5}});
  StatsRec rec;
  builder.add(rec, t, report);
  ASSERT_EQ(rec.stats.size(), 3u);
  EXPECT_EQ(rec.stats.at("A").num_traces, 1u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").count, 2u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").num_traces, 1u);
  EXPECT_EQ(rec.stats.at("B").method.at("y").count, 1u);
  EXPECT_EQ(rec.stats.at("-").method.at("z").count, 1u);

  // The same trace again counts as another one, as trace ids are not compared. Calls and traces
  // double and the lists per trace grow, but the chains merge with those already there.
  builder.add(rec, t, report);
  EXPECT_EQ(rec.stats.at("A").num_traces, 2u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").count, 4u);
  EXPECT_EQ(rec.stats.at("A").method.at("x").num_traces, 2u);
  EXPECT_EQ(rec.stats.at("-").num_traces, 2u);
  EXPECT_EQ(rec.trace_id, (TextList{"t1", "t1"}));
  EXPECT_EQ(rec.root_call, (TextList{"A/x", "A/x"}));
  EXPECT_EQ(rec.num_spans, (std::vector<uint64_t>{4, 4}));
  EXPECT_EQ(rec.duration_micros, (std::vector<int64_t>{77, 77}));
  EXPECT_EQ(rec.time_to_respond_micros, (std::vector<int64_t>{66, 66}));
  EXPECT_EQ(rec.start_dt, (std::vector<DateTime>{t.start_dt, t.start_dt}));
  EXPECT_EQ(rec.end_dt, (std::vector<DateTime>{t.end_dt, t.end_dt}));

  // Chains: [A/x], [A/x, A/x], [A/x, A/x, B/y], [A/x, -/z]; all rooted.
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{4, 0}));
}

// Spans hold local time, while the record holds micros since the epoch. With an offset of 60
// minutes, 3'600'000'000 becomes 7'200'000'000 in the span and is 3'600'000'000 again in the
// record, for operations and chains alike.
TEST_F(StatsRecTest, StartTimesInEpochMicros) {
  const ScopedTzOffset plus_one_hour(60);
  const Trace t = trace("t", {{"A", "x", kRoot, std::nullopt, 3'600'000'000}});
  EXPECT_EQ(t.spans.items[0].start_dt, DateTime{7'200'000'000});  // 02:00 local is 01:00 UTC
  StatsRec rec;
  builder.add(rec, t, report);
  EXPECT_EQ(rec.stats.at("A").method.at("x").times.starts(), std::vector<int64_t>{3'600'000'000});
  EXPECT_EQ(rec.stats.at("A").call_chain.begin()->second.times.starts(),
            std::vector<int64_t>{3'600'000'000});
}

// The pair holds all chains first, then the unrooted ones. B/y has its parent in the trace, but
// its chain starts at A/x, whose parent is missing, so it counts as unrooted too.
TEST_F(StatsRecTest, CountsUnrootedChains) {
  const Trace t = trace("t", {{"A", "x", kMissing}, {"B", "y", 0}, {"C", "z", kMissing}});
  StatsRec rec;
  builder.add(rec, t, report);
  EXPECT_EQ(rec.count_call_chains(), (std::pair<uint64_t, uint64_t>{3, 3}));
}

}  // namespace
}  // namespace vandrel
