#include "utils/report.h"

#include <gtest/gtest.h>

#include <filesystem>

#include "support/fatal_message.h"
#include "support/run_binary.h"
#include "support/temp_folder.h"

namespace vandrel {
namespace {

using testing_support::fatal_message;
using testing_support::read_file;
using testing_support::TempFolder;

TEST(RunReport, SectionsUpToTheHighestUsedAreWritten) {
  RunReport report;
  ::testing::internal::CaptureStdout();
  report.report(ReportSection::Ingest, "ingest line");
  report.report(ReportSection::Summary, "first");
  report.print("console");
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "first\nconsole\n");
  EXPECT_EQ(report.text(), "Summary\nfirst\n\n\nIssues\n\n\n\nIngest\ningest line\n\n");
}

TEST(RunReport, LayoutOfTwoSummaryLines) {
  RunReport report;
  ::testing::internal::CaptureStdout();
  report.report(ReportSection::Summary, "a");
  report.report(ReportSection::Summary, "b");
  ::testing::internal::GetCapturedStdout();
  EXPECT_EQ(report.text(), "Summary\na\nb\n\n");
}

TEST(RunReport, WrittenFileHoldsTheText) {
  TempFolder dir;
  const std::string path = dir.file("report.txt");
  RunReport report;
  report.write(path);
  EXPECT_EQ(std::filesystem::file_size(path), 0u);  // an empty run

  report.report(ReportSection::Details, "x");
  report.write(path);  // replaces the earlier file
  EXPECT_EQ(read_file(path),
            "Summary\n\n\n\nIssues\n\n\n\nIngest\n\n\n\nAnalysis\n\n\n\nDetails\nx\n\n");
  EXPECT_EQ(read_file(path), report.text());
}

TEST(RunReport, WriteFailuresAreFatal) {
  RunReport report;
  EXPECT_EQ(fatal_message([&] { report.write("/nonexistent-folder/report.txt"); }),
            "Failed to create report-file");
  if (!std::filesystem::exists("/dev/full")) GTEST_SKIP() << "no /dev/full here";
  report.report(ReportSection::Issues, "x");
  EXPECT_EQ(fatal_message([&] { report.write("/dev/full"); }), "Failed to write to report.");
}

// Held lines reach the sink they are handed to in their order, console lines included, as if
// written there at that moment.
TEST(HeldLines, AreHandedOnInOrder) {
  HeldLines held;
  EXPECT_TRUE(held.empty());
  held.report(ReportSection::Details, "d1");
  held.print("console");
  held.report(ReportSection::Summary, "s1");
  held.report(ReportSection::Details, "d2");
  EXPECT_FALSE(held.empty());

  RunReport report;
  report.report(ReportSection::Details, "d0");
  ::testing::internal::CaptureStdout();
  held.add_to(report);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "console\ns1\n");
  EXPECT_TRUE(held.empty());
  EXPECT_EQ(report.text(),
            "Summary\ns1\n\n\nIssues\n\n\n\nIngest\n\n\n\nAnalysis\n\n\n\nDetails\nd0\nd1\nd2\n\n");

  // Handed on once: a second hand-over adds nothing.
  held.add_to(report);
  EXPECT_EQ(report.text(),
            "Summary\ns1\n\n\nIssues\n\n\n\nIngest\n\n\n\nAnalysis\n\n\n\nDetails\nd0\nd1\nd2\n\n");
}

// Lines held for several takers: each takes its next lines in turn, or passes them over; the
// rest go with add_to, after which the lines held start anew.
TEST(HeldLines, AreTakenInTurns) {
  HeldLines held;
  for (const char* line : {"a", "", "bb", "c", "ddd"}) held.report(ReportSection::Issues, line);
  held.print("e");
  EXPECT_EQ(held.size(), 6u);
  RunReport report;
  held.add_next_to(2, report);
  held.skip_next(1);
  held.add_next_to(0, report);
  held.add_next_to(1, report);
  ::testing::internal::CaptureStdout();
  held.add_to(report);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "e\n");
  EXPECT_EQ(report.text(), "Summary\n\n\n\nIssues\na\n\nc\nddd\n\n");
  EXPECT_TRUE(held.empty());
  held.report(ReportSection::Issues, "f");
  held.add_next_to(5, report);
  EXPECT_EQ(report.text(), "Summary\n\n\n\nIssues\na\n\nc\nddd\nf\n\n");

  // Handed over in place, the texts stay with the report once it keeps them, whatever becomes
  // of the held lines afterwards; console lines are printed at once.
  RunReport viewing;
  held.report(ReportSection::Details, "g");
  held.print("h");
  held.report(ReportSection::Issues, "i");
  ::testing::internal::CaptureStdout();
  held.add_next_in_place_to(3, viewing);
  EXPECT_EQ(::testing::internal::GetCapturedStdout(), "h\n");
  viewing.keep(std::move(held));
  EXPECT_TRUE(held.empty());
  for (int n = 0; n < 100; ++n) held.report(ReportSection::Issues, "overwritten");
  held.add_next_to(1, viewing);
  EXPECT_EQ(viewing.text(),
            "Summary\n\n\n\nIssues\ni\noverwritten\n\n\nIngest\n\n\n\nAnalysis\n\n\n\n"
            "Details\ng\n\n");
}

}  // namespace
}  // namespace vandrel
