#include "utils/report.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "utils/fatal.h"

namespace vandrel {
namespace {

class ReportTest : public ::testing::Test {
 protected:
  void SetUp() override { clear_report(); }
  void TearDown() override { clear_report(); }
};

TEST_F(ReportTest, SectionsUpToTheHighestUsedAreWritten) {
  testing::internal::CaptureStdout();
  report(ReportSection::Ingest, "ingest line");
  report(ReportSection::Summary, "first");
  const std::string out = testing::internal::GetCapturedStdout();
  EXPECT_EQ(out, "first\n");
  EXPECT_EQ(report_text(), "Summary\nfirst\n\n\nIssues\n\n\n\nIngest\ningest line\n\n");
}

TEST_F(ReportTest, LayoutOfTwoSummaryLines) {
  testing::internal::CaptureStdout();
  report(ReportSection::Summary, "a");
  report(ReportSection::Summary, "b");
  testing::internal::GetCapturedStdout();
  EXPECT_EQ(report_text(), "Summary\na\nb\n\n");
}

TEST_F(ReportTest, EmptyRunGivesAnEmptyFileAndWritingEmptiesTheStore) {
  const auto dir = std::filesystem::temp_directory_path() /
                   ("vandrel_report_test_" + std::to_string(::getpid()));
  std::filesystem::create_directories(dir);
  const std::string path = (dir / "report.txt").string();
  write_report(path);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);

  report(ReportSection::Details, "x");
  write_report(path);
  std::ifstream in(path);
  std::stringstream content;
  content << in.rdbuf();
  EXPECT_EQ(content.str(),
            "Summary\n\n\n\nIssues\n\n\n\nIngest\n\n\n\nAnalysis\n\n\n\nDetails\nx\n\n");
  EXPECT_EQ(report_text(), "");
  std::filesystem::remove_all(dir);
}

TEST_F(ReportTest, UnwritableReportFileIsFatal) {
  try {
    write_report("/nonexistent-folder/report.txt");
    FAIL();
  } catch (const FatalError& e) {
    EXPECT_STREQ(e.what(), "Failed to create report-file");
  }
}

}  // namespace
}  // namespace vandrel
