/*
 * Checks the CSV text that StatsRec::append_csv writes, down to blank lines and number forms.
 * Traces made by the fixture are added to a StatsRec through a StatsBuilder; the record is then
 * rendered and compared with expected text put together from shared table headers and rows worked
 * out by hand. Further cases look at row order, tables without rows and a record without traces.
 * The last one compares the call-chain table rendered whole with the same table rendered in
 * blocks.
 */
#include <gtest/gtest.h>

#include "stats/stats_builder.h"
#include "stats/stats_rec.h"
#include "stats/stats_test_support.h"
#include "support/fatal_message.h"

namespace vandrel {
namespace {

using testing::error_log;
using testing::kMissing;
using testing::kRoot;
using testing::status_tag;
using testing::tree_item;
using testing_support::fatal_message;
using testing_support::ScopedCommaFloat;

constexpr int64_t kStart1 = 1682928550123000;  // 2023-05-01T08:09:10.123
constexpr int64_t kStart2 = 1682985600000000;  // 2023-05-02T00:00:00

class StatsCsvTest : public testing::StatsTest {
 protected:
  // A/x (server) -> B/y (client, status 500) -> C/z (server, one error log).
  Trace complete_trace() {
    // The third field of a span is the index of its parent in this list: C/z has 1, which is B/y.
    // Durations are in microseconds, so A/x lasts 4 ms.
    JaegerItem it = tree_item("t1", {{"A", "x", kRoot, "server", kStart1, 4000},
                                     {"B", "y", 0, "client", kStart1 + 1000, 2000},
                                     {"C", "z", 1, "server", kStart1 + 1500, 1000}});
    // The tag and the log go on the raw item, before build() turns it into the finished trace.
    it.spans[1].tags.push_back(status_tag(500));
    it.spans[2].logs.push_back(error_log("bad"));
    return build(std::move(it));
  }

  // B/y (client, parent missing) -> C/z (server): no root, so the first span responds.
  Trace incomplete_trace() {
    // C/z ends 500 + 2501 = 3001 micros after kStart2, one later than B/y. The trace's duration
    // (3001) thus differs from its time to respond (3000), and a mix-up of the two would show.
    return trace("t2", {{"B", "y", kMissing, "client", kStart2, 3000},
                        {"C", "z", 0, "server", kStart2 + 500, 2501}});
  }

  std::string csv(const StatsRec& rec) {
    std::string out;
    rec.append_csv(out);
    return out;
  }
};

// The tests compare exact text, so column names must stay spelled as append_csv writes them, also
// where this table and the chain table differ.
const char* const kProcOperHeader =
    "Process/Oper; Count; Num_traces; Min_millis; Median_millis; Avg_millis; Max_millis; "
    "Percentage; Rate; Expect_duration; frac_not_http_ok; frac_error_logs\n";
const char* const kChainHeaders =
    "#The unique key of the next table is 'Call_Chain' (which includes full path and the "
    "leaf-marker). So the Process column contains duplicates\n"
    "Call_chain; cc_hash; End_point; Process/operation; Is_leaf; Depth; Count; Looped; Revisit; "
    "Caching_proces; Min_millis; Median_millis; Avg_millis; Max_millis; Percentage; Rate; "
    "expect_duration; expect_contribution; frac_http_not_ok; frac_error_logs\n";
const char* const kProcessHeader =
    "Process; Num_received_calls; Num_outbound_calls; Num_unknown_calls; Perc_received_calls; "
    "Perc_outbound_calls; Perc_unknown_calls\n";

TEST_F(StatsCsvTest, OneTrace) {
  StatsRec rec;
  rec.num_files = 1;
  const Trace t = complete_trace();
  StatsBuilder({}).add(rec, t, report);
  // With one trace the head has single values instead of MIN, AVG and MAX lines. It counts in
  // microseconds and the tables in milliseconds, so 4000 becomes 4. C/z has no status tag, yet its
  // chain row has 1 for frac_http_not_ok: the 500 of B/y on its path counts there, while its
  // Process/Oper row keeps 0.
  const std::string expected =
      std::string(
          "trace_id:; t1\n"
          "root_call:; A/x\n"
          "num_spans:; 3\n"
          "start_dt; 2023-05-01T08:09:10.123\n"
          "end_dt:; 2023-05-01T08:09:10.127\n"
          "duration_micros:; 4000\n"
          "time_to_respond_micros:; 4000\n"
          "\n\n") +
      kProcessHeader +
      "A; 1; 0; 0; 1; 0; 0\n"
      "B; 0; 1; 0; 0; 1; 0\n"
      "C; 1; 0; 0; 1; 0; 0\n"
      "\n\n" +
      kProcOperHeader +
      "A/x; 1; 1; 4; --; 4; 4; 1; --; 4; 0; 0\n"
      "B/y; 1; 1; 2; --; 2; 2; 1; --; 2; 1; 0\n"
      "C/z; 1; 1; 1; --; 1; 1; 1; --; 1; 0; 1\n"
      "\n\n" +
      kChainHeaders +
      "A/x [Inbound] & & ;fbee6bcc9494c40b; A/x; A/x; false; 1; 1; false; []; ; "
      "4; --; 4; 4; 1; --; 4; 0; 0; 0\n"
      "A/x [Inbound] | B/y [Outbound] & & ;5e4020fc6cd51146; A/x; B/y; false; 2; 1; false; []; ; "
      "2; --; 2; 2; 1; --; 2; 0; 1; 0\n"
      "A/x [Inbound] | B/y [Outbound] | C/z [Inbound] & &  *LEAF*;7bb0ce43376ce090; A/x; C/z; "
      "true; 3; 1; false; []; ; 1; --; 1; 1; 1; --; 1; 1; 1; 1\n"
      "\n";
  EXPECT_EQ(csv(rec), expected);
}

TEST_F(StatsCsvTest, TwoTracesWithCachingProcess) {
  StatsRec rec({"B"});
  // These counts are set by hand and printed as set, even after both adds; num_fixes is left alone
  // and prints 0.
  rec.num_endpoints = 1;
  rec.num_incomplete_traces = 1;
  rec.init_num_unrooted_cc = 2;
  rec.num_unrooted_cc_after_fixes = 2;
  rec.num_files = 1;
  StatsBuilder builder({"B"});
  const Trace t1 = complete_trace();
  const Trace t2 = incomplete_trace();
  builder.add(rec, t1, report);
  builder.add(rec, t2, report);
  // Averages in the head drop the fraction: (3 + 2) / 2 spans gives 2, (4000 + 3001) / 2 micros
  // gives 3500. A/x has one call in two traces, so its Percentage is 0.5 and its Expect_duration 4
  // * 0.5 = 2. Just the leaf rows have an expect_contribution. The caching label [B] changes the
  // chain hash: A/x keeps the hash it has in OneTrace, the chains through B/y do not.
  const std::string expected =
      std::string(
          "trace_ids:; [\"t1\", \"t2\"]\n"
          "num_traces:; 2\n"
          "MIN(num_spans):; 2\n"
          "AVG(num_spans):; 2\n"
          "MAX(num_spans):; 3\n"
          "root_call_stats:; [(\"A/x\", 1), (\"_UNKNOWN_\", 1)]\n"
          "root_calls:; t1 -> A/x,   t2 -> _UNKNOWN_\n"
          "num_files:; 1\n"
          "num_endpoints:; 1\n"
          "num_incomplete_traces:; 1\n"
          "init_num_unrooted_cc:; 2\n"
          "num_fixes:; 0\n"
          "num_unrooted_cc_after_fixes:; 2\n"
          "start_dt; [2023-05-01T08:09:10.123, 2023-05-02T00:00:00]\n"
          "end_dt:; [2023-05-01T08:09:10.127, 2023-05-02T00:00:00.003001]\n"
          "MIN(duration_micros):; 3001\n"
          "AVG(duration_micros):; 3500\n"
          "MAX(duration_micros):; 4000\n"
          "duration_micros:; [4000, 3001]\n"
          "MIN(time_to_respond_micros):; 3000\n"
          "AVG(time_to_respond):; 3500\n"
          "MAX(time_to_respond_micros):; 4000\n"
          "time_to_respond_micros:; [4000, 3000]\n"
          "\n\n") +
      kProcessHeader +
      "A; 1; 0; 0; 0.5; 0; 0\n"
      "B; 0; 2; 0; 0; 1; 0\n"
      "C; 2; 0; 0; 1; 0; 0\n"
      "\n\n" +
      kProcOperHeader +
      "A/x; 1; 1; 4; --; 4; 4; 0.5; --; 2; 0; 0\n"
      "B/y; 2; 2; 2; --; 2.5; 3; 1; --; 2.5; 0.5; 0\n"
      "C/z; 2; 2; 1; --; 1.7505; 2.501; 1; --; 1.7505; 0; 0.5\n"
      "\n\n" +
      kChainHeaders +
      "A/x [Inbound] & & ;fbee6bcc9494c40b; A/x; A/x; false; 1; 1; false; []; ; "
      "4; --; 4; 4; 0.5; --; 2; 0; 0; 0\n"
      "A/x [Inbound] | B/y [Outbound] &  [B]& ;5f328ba19d74c5c9; A/x; B/y; false; 2; 1; false; "
      "[];  [B]; 2; --; 2; 2; 0.5; --; 1; 0; 1; 0\n"
      "A/x [Inbound] | B/y [Outbound] | C/z [Inbound] &  [B]&  *LEAF*;97a3b7e19f578565; A/x; C/z; "
      "true; 3; 1; false; [];  [B]; 1; --; 1; 1; 0.5; --; 0.5; 0.5; 1; 1\n"
      "B/y [Outbound] &  [B]& ;129c3d178687c489; B/y; B/y; false; 1; 1; false; [];  [B]; "
      "3; --; 3; 3; 0.5; --; 1.5; 0; 0; 0\n"
      "B/y [Outbound] | C/z [Inbound] &  [B]&  *LEAF*;39d5d71f575ae69f; B/y; C/z; true; 2; 1; "
      "false; [];  [B]; 2.501; --; 2.501; 2.501; 0.5; --; 1.2505; 1.2505; 0; 0\n"
      "\n";
  EXPECT_EQ(csv(rec), expected);

  // The decimal comma changes the floats of the rows only.
  const ScopedCommaFloat decimal_comma(true);
  // The same record is rendered again, so the setting has to take effect when the text is written,
  // not when traces are added.
  const std::string comma = csv(rec);
  // The first run of three line breaks closes the head. The head holds the date-time
  // 00:00:00.003001, whose point must stay.
  const size_t block_end = expected.find("\n\n\n");
  EXPECT_EQ(comma.substr(0, block_end), expected.substr(0, block_end));
  // The leading line break ties the match to a row that starts with C/z; the chain rows here start
  // with A/x or B/y.
  EXPECT_NE(comma.find("\nC/z; 2; 2; 1; --; 1,7505; 2,501; 1; --; 1,7505; 0; 0,5\n"),
            std::string::npos);
  EXPECT_NE(comma.find("; 2,501; --; 2,501; 2,501; 0,5; --; 1,2505; 1,2505; 0; 0\n\n"),
            std::string::npos);
}

TEST_F(StatsCsvTest, ProcessesInByteOrderAndEmptyTables) {
  StatsRec rec;
  // The spans come as b, a, ab, so output in input order would fail.
  const Trace t = trace("t", {{"b", "o"}, {"a", "o", 0}, {"ab", "o", 0}});
  StatsBuilder builder({});
  builder.add(rec, t, report);
  const std::string text = csv(rec);
  // The line break and the "; " enclose the whole first cell, so the search for a cannot hit the
  // row of ab.
  const size_t a = text.find("\na; "), ab = text.find("\nab; "), b = text.find("\nb; ");
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, b);
  const size_t a2 = text.find("\na/o; "), ab2 = text.find("\nab/o; "), b2 = text.find("\nb/o; ");
  // The last process row comes before the first Process/Oper row: the tables follow each other and
  // do not mix.
  EXPECT_LT(b, a2);
  EXPECT_LT(a2, ab2);
  EXPECT_LT(ab2, b2);

  // A trace without spans (no document gives one, the builder refuses it): headers without
  // rows.
  StatsRec empty;
  Trace bare;
  bare.trace_id = "x";
  bare.root_call = "_UNKNOWN_";
  // The builder has already filled rec; none of those rows may turn up in this second record.
  builder.add(empty, bare, report);
  const std::string tables = csv(empty);
  EXPECT_NE(tables.find(std::string("\n\n\n") + kProcessHeader + "\n\n" + kProcOperHeader + "\n\n" +
                        kChainHeaders + "\n"),
            std::string::npos);
  // The search above would also pass with more text behind the tables; this pins the end to the
  // last header and one blank line.
  EXPECT_EQ(tables.substr(tables.size() - 3), "s\n\n");
}

TEST_F(StatsCsvTest, NoTracesIsFatal) {
  const StatsRec rec;
  // No trace at all is fatal, unlike the one trace without spans above, which still gives headers.
  EXPECT_EQ(fatal_message([&] { csv(rec); }), "No data in Stats");
}

}  // namespace
}  // namespace vandrel

namespace vandrel {
namespace {

// A table of several blocks joins to the text made in one piece, across block edges too.
TEST_F(StatsCsvTest, CallChainTableInBlocksJoinsToTheWholeTable) {
  const std::vector<std::string> caching;
  StatsRec rec(caching);
  rec.num_files = 1;
  StatsBuilder builder(caching);
  // Each round has its own operation under A and its own second process, so no two traces share a
  // chain: 3000 traces give 6000 rows.
  for (int i = 0; i < 3000; ++i) {
    const std::string n = std::to_string(i);
    const Trace t = trace("t" + n, {{"A", "op" + n, kRoot, "server", kStart1, 4000},
                                    {"B" + n, "y", 0, "client", kStart1 + 1000, 2000}});
    builder.add(rec, t, report);
  }
  std::string whole;
  rec.append_csv_call_chains(whole);
  std::vector<std::string> blocks;
  rec.append_csv_call_chains(blocks);
  // With a single block the comparison below would say nothing about block edges, so the test
  // stops here.
  ASSERT_GT(blocks.size(), 1U);
  std::string joined;
  for (const std::string& block : blocks) joined += block;
  EXPECT_EQ(joined, whole);
}

}  // namespace
}  // namespace vandrel
