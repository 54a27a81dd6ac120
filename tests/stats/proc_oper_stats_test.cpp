#include "stats/proc_oper_stats.h"

#include <gtest/gtest.h>

#include "utils/comma_float.h"

namespace vandrel {
namespace {

struct CommaReset {
  ~CommaReset() { set_comma_float(false); }
};

TEST(ProcOperStatsValue, AddCall) {
  ProcOperStatsValue v;
  v.add_call(5, 100, std::vector<int16_t>{500}, std::vector<std::string>{"x", "x"});
  v.add_call(6, 200, std::vector<int16_t>{}, std::vector<std::string>{});
  EXPECT_EQ(v.count, 2u);
  EXPECT_EQ(v.num_traces, 0u);
  EXPECT_EQ(v.start_dt_micros, (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(v.duration_micros, (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(v.num_not_http_ok, 1);
  EXPECT_EQ(v.num_with_error_logs, 1);
  EXPECT_EQ(v.http_not_ok_codes.counts, (std::unordered_map<int16_t, uint64_t>{{500, 1}}));
  EXPECT_EQ(v.error_logs.counts, (std::unordered_map<std::string, uint64_t>{{"x", 2}}));
}

TEST(ProcOperStatsValue, ReportLine) {
  CommaReset reset;
  ProcOperStatsValue v;
  v.add_call(0, 1500, std::vector<int16_t>{}, std::vector<std::string>{});
  v.num_traces = 1;
  set_comma_float(false);
  EXPECT_EQ(v.report_stats_line("p", "op", 2.0, 1),
            "p/op; 1; 1; 1.5; --; 1.5; 1.5; 0.5; --; 0.75; 0; 0");
  set_comma_float(true);
  EXPECT_EQ(v.report_stats_line("p", "op", 2.0, 1),
            "p/op; 1; 1; 1,5; --; 1,5; 1,5; 0,5; --; 0,75; 0; 0");

  // Median and rate once there are enough calls: 12 starts 0.1 s apart.
  set_comma_float(false);
  ProcOperStatsValue many;
  for (int i = 0; i < 12; ++i) {
    many.add_call(i * 100'000, 1000 * (i + 1), std::vector<int16_t>{404},
                  std::vector<std::string>{});
  }
  many.num_traces = 3;
  EXPECT_EQ(many.report_stats_line("-", "op", 4.0, 0),
            "-/op; 12; 3; 1; 6.5; 6.5; 12; 3; 10; 19.5; 1; 0");
}

}  // namespace
}  // namespace vandrel
