#include "stats/file/html/histogram.h"

#include <gtest/gtest.h>

namespace vandrel {
namespace {

TEST(LogHistogram, TenBinsPerDecadeWithPowersOfTenStartingTheirBin) {
  // 1 ms = 1000 µs starts bin 30; 999 µs lies in bin 29; 10 ms starts bin 40.
  const LogHistogram h = log_histogram({999, 1000, 1200, 10'000, 0, -5});
  EXPECT_EQ(h.total, 6u);
  EXPECT_EQ(h.non_positive, 2u);
  EXPECT_EQ(h.first_bin, 29);
  ASSERT_EQ(h.counts.size(), 12u);
  EXPECT_EQ(h.counts[0], 1u);   // 999
  EXPECT_EQ(h.counts[1], 2u);   // 1000, 1200 (< 1258.9)
  EXPECT_EQ(h.counts[11], 1u);  // 10 000
}

TEST(LogHistogram, SvgHasABarWithItsRangeForEveryFilledBin) {
  const std::string svg = histogram_svg(log_histogram({1000, 1000, 1200, 0}));
  EXPECT_NE(svg.find("class=\"histogram\" data-total=\"4\""), std::string::npos);
  EXPECT_NE(svg.find("<title>1 to 1.26 ms: 3 calls</title>"), std::string::npos) << svg;
  EXPECT_NE(svg.find("<title>0 ms or less: 1 call</title>"), std::string::npos);
  EXPECT_EQ(svg.find("NaN"), std::string::npos);
  EXPECT_EQ(svg.find("inf"), std::string::npos);
  // A single bin is drawn among empty ones, with the power of ten labelled.
  EXPECT_NE(svg.find(">1</text>"), std::string::npos);
}

}  // namespace
}  // namespace vandrel
