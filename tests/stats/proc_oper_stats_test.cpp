#include "stats/proc_oper_stats.h"

#include <gtest/gtest.h>

#include <initializer_list>

#include "support/settings.h"

namespace vandrel {
namespace {

using testing_support::ScopedCommaFloat;
using Codes = std::vector<int16_t>;
// Error-log messages as the statistics take them, with their hashes.
std::vector<HashedText> Msgs(std::initializer_list<std::string_view> texts) {
  std::vector<HashedText> out;
  for (const std::string_view text : texts) out.push_back(HashedText{text, text_hash(text)});
  return out;
}

// The row of the process/operation table (appended to a line that was there before).
std::string row(const ProcOperStatsValue& v, std::string_view process, std::string_view operation,
                double num_traces, int32_t num_outliers, FigureScratch& scratch) {
  std::string out = "x";
  v.append_report_stats_line(out, process, operation, num_traces, num_outliers, scratch);
  EXPECT_EQ(out.front(), 'x');
  return out.substr(1);
}

TEST(ProcOperStatsValue, AddCall) {
  ProcOperStatsValue v;
  v.add_call(5, 100, Codes{500}, Msgs({"x", "x"}));
  v.add_call(6, 200, Codes{}, Msgs({}));
  EXPECT_EQ(v.count, 2u);
  EXPECT_EQ(v.num_traces, 0u);
  EXPECT_EQ(v.times.starts(), (std::vector<int64_t>{5, 6}));
  EXPECT_EQ(v.times.durations(), (std::vector<int64_t>{100, 200}));
  EXPECT_EQ(v.num_not_http_ok, 1);
  EXPECT_EQ(v.num_with_error_logs, 1);
  EXPECT_EQ(v.http_not_ok_codes.map(), (std::unordered_map<int16_t, uint64_t>{{500, 1}}));
  EXPECT_EQ(v.error_logs.map(), (CountedTexts{{"x", 2}}));
}

TEST(ProcOperStatsValue, ReportLine) {
  const ScopedCommaFloat point(false);
  FigureScratch scratch;
  ProcOperStatsValue v;
  v.add_call(0, 1500, Codes{}, Msgs({}));
  v.num_traces = 1;
  EXPECT_EQ(row(v, "p", "op", 2.0, 1, scratch),
            "p/op; 1; 1; 1.5; --; 1.5; 1.5; 0.5; --; 0.75; 0; 0");
  {
    const ScopedCommaFloat comma(true);
    EXPECT_EQ(row(v, "p", "op", 2.0, 1, scratch),
              "p/op; 1; 1; 1,5; --; 1,5; 1,5; 0,5; --; 0,75; 0; 0");
  }

  // Median and rate once there are enough calls: 12 starts 0.1 s apart, given out of order.
  ProcOperStatsValue many;
  for (int i = 0; i < 12; ++i) {
    const int j = (i * 5) % 12;
    many.add_call(j * 100'000, 1000 * (j + 1), Codes{404}, Msgs({}));
  }
  many.num_traces = 3;
  EXPECT_EQ(row(many, "-", "op", 4.0, 0, scratch),
            "-/op; 12; 3; 1; 6.5; 6.5; 12; 3; 10; 19.5; 1; 0");
  // The scratch buffers of one row do not leak into the next.
  EXPECT_EQ(row(v, "p", "op", 2.0, 1, scratch),
            "p/op; 1; 1; 1.5; --; 1.5; 1.5; 0.5; --; 0.75; 0; 0");
}

}  // namespace
}  // namespace vandrel
