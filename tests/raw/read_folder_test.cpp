#include "raw/read_folder.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <set>

#include "raw/file_tracker.h"
#include "raw/raw_test_files.h"
#include "support/temp_folder.h"
#include "utils/fatal.h"
#include "utils/report.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_raw::document_with_tag_value;
using testing_raw::write_bytes;
using testing_support::TempFolder;

// The conversion under test: one trace per item, carrying the item's id and the tracker's
// number of the file being converted.
int g_conversions = 0;
std::vector<Trace> one_trace_per_item(JaegerTrace&& doc) {
  ++g_conversions;
  std::vector<Trace> traces;
  for (const JaegerItem& item : doc.data) {
    Trace trace;
    trace.trace_id = item.traceID;
    trace.source_file_id = get_last_idx();
    traces.push_back(std::move(trace));
  }
  return traces;
}

struct ReadRun {
  ReadResult result;
  std::string console;
  std::string report;
  std::string fatal_message;  // empty when the run went through
};

ReadRun read_input(const std::string& input) {
  clear_report();
  clear_file_tracker();
  g_conversions = 0;
  ReadRun r;
  ::testing::internal::CaptureStdout();
  try {
    r.result = read_file_or_folder(input, one_trace_per_item);
  } catch (const FatalError& e) {
    r.fatal_message = e.what();
  }
  r.console = ::testing::internal::GetCapturedStdout();
  r.report = report_text();
  clear_report();
  return r;
}

bool contains(const std::string& text, const std::string& part) {
  return text.find(part) != std::string::npos;
}

TEST(ReadFolder, SingleFile) {
  TempFolder folder;
  const std::string path = folder.file("a.json");
  write_bytes(path, document_with_tag_value(R"("v")", "id-a"));
  const ReadRun r = read_input(path);
  ASSERT_EQ(r.fatal_message, "");
  ASSERT_EQ(r.result.traces.size(), 1u);
  EXPECT_EQ(r.result.traces[0].trace_id, "id-a");
  EXPECT_EQ(r.result.traces[0].source_file_id, 0u);
  EXPECT_EQ(r.result.num_files, 1);
  EXPECT_EQ(r.result.folder, folder.path());
  EXPECT_EQ(file_name(0), path);
  EXPECT_EQ(r.console, "Reading all traces from folder: " + path +
                           "\nReading a Jaeger-trace from '" + path +
                           "'\nNo byte-order mark found: the trace is now read directly by the "
                           "JSON reader.\nRead 1 traces in total from 1 files.\n");
  EXPECT_TRUE(contains(r.report, "Summary\nReading all traces from folder: " + path +
                                     "\nRead 1 traces in total from 1 files.\n"));
}

TEST(ReadFolder, InputThatIsNeitherJsonFileNorFolderIsRefused) {
  TempFolder folder;
  for (const char* name : {"a.JSON", "a.txt", ".json", "missing.json"}) {
    const std::string path = folder.file(name);
    if (std::string(name) != "missing.json") write_bytes(path, document_with_tag_value("1"));
    const ReadRun r = read_input(path);
    EXPECT_EQ(r.fatal_message,
              " Expected file with extention '.json' or folder. Received: '" + path + "' ")
        << name;
    EXPECT_EQ(g_conversions, 0);
  }
}

TEST(ReadFolder, FolderReadsItsJsonFilesOnly) {
  TempFolder folder;
  write_bytes(folder.file("x.json"), document_with_tag_value("1", "id-x"));
  write_bytes(folder.file(".json"), document_with_tag_value("1", "id-dot"));
  write_bytes(folder.file("notes.txt"), "not a trace");
  write_bytes(folder.file("upper.JSON"), "not read either");
  fs::create_directory(folder.path() / "sub");
  write_bytes(folder.file("sub/inner.json"), "never read");
  fs::create_directory(folder.path() / "dir.json");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling.json");
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  EXPECT_EQ(r.result.num_files, 2);
  EXPECT_EQ(r.result.folder, folder.path());
  std::set<std::string> ids;
  for (const Trace& t : r.result.traces) ids.insert(t.trace_id);
  EXPECT_EQ(ids, (std::set<std::string>{"id-x", "id-dot"}));
  EXPECT_TRUE(contains(
      r.console, "Ignore '" + folder.file("notes.txt") + " as it does not have suffix '.json'.\n"));
  EXPECT_TRUE(contains(r.console, "Ignore '" + folder.file("upper.JSON") +
                                      " as it does not have suffix '.json'.\n"));
  EXPECT_FALSE(contains(r.console, "sub"));
  EXPECT_FALSE(contains(r.console, "dangling"));
  EXPECT_FALSE(contains(r.console, "dir.json"));
  EXPECT_TRUE(contains(r.report, "Read 2 traces in total from 2 files."));
}

TEST(ReadFolder, FilesAreNumberedInReadingOrder) {
  TempFolder folder;
  write_bytes(folder.file("one.json"), document_with_tag_value("1", "from-one"));
  write_bytes(folder.file("two.json"), document_with_tag_value("1", "from-two"));
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  ASSERT_EQ(r.result.traces.size(), 2u);
  EXPECT_EQ(r.result.traces[0].source_file_id, 0u);
  EXPECT_EQ(r.result.traces[1].source_file_id, 1u);
  for (const Trace& t : r.result.traces) {
    const std::string name = file_name(t.source_file_id);
    EXPECT_EQ(t.trace_id, name.find("one.json") != std::string::npos ? "from-one" : "from-two");
  }
}

TEST(ReadFolder, EmptyFolder) {
  TempFolder folder;
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  EXPECT_TRUE(r.result.traces.empty());
  EXPECT_EQ(r.result.num_files, 0);
  EXPECT_TRUE(contains(r.report, "Read 0 traces in total from 0 files."));
}

TEST(ReadFolder, BrokenFileEndsTheRun) {
  TempFolder folder;
  write_bytes(folder.file("broken.json"), R"({"data":[],"total":1})");
  const ReadRun r = read_input(folder.path().string());
  EXPECT_EQ(r.fatal_message, "missing field `limit` at line 1 column 21");
  EXPECT_EQ(g_conversions, 0);
}

TEST(ReadFolder, BareFileNameHasTheEmptyFolder) {
  TempFolder folder;
  write_bytes(folder.file("bare.json"), document_with_tag_value("1"));
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const ReadRun r = read_input("bare.json");
  fs::current_path(previous);
  ASSERT_EQ(r.fatal_message, "");
  EXPECT_EQ(r.result.folder, fs::path());
  EXPECT_EQ(r.result.num_files, 1);
}

TEST(ReadFolder, PathsThatAreNotUtf8) {
  TempFolder folder;
  const std::string bad_name = folder.file("bad\xFF.json");
  write_bytes(bad_name, document_with_tag_value("1"));
  const ReadRun r = read_input(folder.path().string());
  EXPECT_EQ(r.fatal_message, "path-string");
  // Given alone, the file is read; its text form has U+FFFD in place of the byte.
  const ReadRun alone = read_input(bad_name);
  ASSERT_EQ(alone.fatal_message, "");
  EXPECT_TRUE(contains(alone.console, "bad\xEF\xBF\xBD.json'"));
}

}  // namespace
}  // namespace vandrel
