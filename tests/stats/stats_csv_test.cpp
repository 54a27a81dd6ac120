#include <gtest/gtest.h>

#include "stats/stats_rec.h"
#include "stats/stats_test_support.h"
#include "utils/comma_float.h"
#include "utils/datetime.h"

namespace vandrel {
namespace {

using testing::expect_fatal;
using testing::make_span;
using testing::make_trace;

constexpr int64_t kStart1 = 1682928550123000;  // 2023-05-01T08:09:10.123
constexpr int64_t kStart2 = 1682985600000000;  // 2023-05-02T00:00:00

Span timed(Span s, int64_t start, int64_t duration) {
  s.start_dt = DateTime{start};
  s.duration_micros = duration;
  return s;
}

// A/x (server) -> B/y (client, status 500) -> C/z (server, one error log).
Trace complete_trace() {
  std::vector<Span> spans = {
      timed(make_span("A", "x", Position::root(), "server"), kStart1, 4000),
      timed(make_span("B", "y", Position::parent(0), "client"), kStart1 + 1000, 2000),
      timed(make_span("C", "z", Position::parent(1), "server"), kStart1 + 1500, 1000),
  };
  spans[1].http_status_code = 500;
  spans[2].logs = {Log{0, "ERROR", "bad"}};
  Trace t = make_trace("t1", std::move(spans));
  t.start_dt = DateTime{kStart1};
  t.end_dt = DateTime{kStart1 + 4000};
  t.duration_micros = 4000;
  t.time_to_respond_micros = 4000;
  return t;
}

// B/y (client, parent missing) -> C/z (server).
Trace incomplete_trace() {
  Trace t = make_trace(
      "t2", {timed(make_span("B", "y", Position::missing_parent(), "client"), kStart2, 3000),
             timed(make_span("C", "z", Position::parent(0), "server"), kStart2 + 500, 2501)});
  t.start_dt = DateTime{kStart2};
  t.end_dt = DateTime{kStart2 + 3001};
  t.duration_micros = 3001;
  t.time_to_respond_micros = 3000;
  return t;
}

class StatsCsvTest : public ::testing::Test {
 protected:
  void SetUp() override {
    set_tz_offset_minutes(0);
    set_comma_float(false);
  }
  void TearDown() override { set_comma_float(false); }
};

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
  StatsRecParams params;
  params.num_files = 1;
  StatsRec rec(params);
  rec.extend_statistics(TraceExt{complete_trace(), "t1"});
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
  EXPECT_EQ(rec.to_csv_string(), expected);
}

TEST_F(StatsCsvTest, TwoTracesWithCachingProcess) {
  StatsRecParams params;
  params.caching_processes = {"B"};
  params.num_endpoints = 1;
  params.num_incomplete_traces = 1;
  params.init_num_unrooted_cc = 2;
  params.num_unrooted_cc_after_fixes = 2;
  params.num_files = 1;
  StatsRec rec(params);
  rec.extend_statistics(TraceExt{complete_trace(), "t1"});
  rec.extend_statistics(TraceExt{incomplete_trace(), "t2"});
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
  EXPECT_EQ(rec.to_csv_string(), expected);

  // The decimal comma changes the floats of the rows only.
  set_comma_float(true);
  const std::string comma = rec.to_csv_string();
  const size_t block_end = expected.find("\n\n\n");
  EXPECT_EQ(comma.substr(0, block_end), expected.substr(0, block_end));
  EXPECT_NE(comma.find("\nC/z; 2; 2; 1; --; 1,7505; 2,501; 1; --; 1,7505; 0; 0,5\n"),
            std::string::npos);
  EXPECT_NE(comma.find("; 2,501; --; 2,501; 2,501; 0,5; --; 1,2505; 1,2505; 0; 0\n\n"),
            std::string::npos);
}

TEST_F(StatsCsvTest, ProcessesInByteOrderAndEmptyTables) {
  StatsRec rec(StatsRecParams{});
  const Trace t = make_trace(
      "t", {make_span("b", "o", Position::root()), make_span("a", "o", Position::parent(0)),
            make_span("ab", "o", Position::parent(0))});
  rec.extend_statistics(TraceExt{t, "t"});
  const std::string csv = rec.to_csv_string();
  const size_t a = csv.find("\na; "), ab = csv.find("\nab; "), b = csv.find("\nb; ");
  EXPECT_LT(a, ab);
  EXPECT_LT(ab, b);
  const size_t a2 = csv.find("\na/o; "), ab2 = csv.find("\nab/o; "), b2 = csv.find("\nb/o; ");
  EXPECT_LT(b, a2);
  EXPECT_LT(a2, ab2);
  EXPECT_LT(ab2, b2);

  // No spans at all: headers without rows.
  StatsRec empty(StatsRecParams{});
  Trace bare;
  bare.trace_id = "x";
  bare.root_call = "_UNKNOWN_";
  empty.extend_statistics(TraceExt{bare, "x"});
  const std::string text = empty.to_csv_string();
  EXPECT_NE(text.find(std::string("\n\n\n") + kProcessHeader + "\n\n" + kProcOperHeader + "\n\n" +
                      kChainHeaders + "\n"),
            std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 3), "s\n\n");
}

TEST_F(StatsCsvTest, NoTracesIsFatal) {
  const StatsRec rec(StatsRecParams{});
  expect_fatal([&] { rec.to_csv_string(); }, "No data in Stats");
}

}  // namespace
}  // namespace vandrel
