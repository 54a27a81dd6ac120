/*
 * Runs read_file_or_folder on files made in temporary folders and compares what a run leaves
 * behind: items with their file numbers, summary, console lines, report and fatal error. The tests
 * go through read_input, which builds a fresh reader and report, captures standard output and
 * turns a FatalError into a string, so a failed run can be checked like a good one. A directory
 * gives its entries in no fixed order, so tests with several files tell them apart by trace id and
 * do not assume which is read first.
 */
#include "raw/read_folder.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <set>
#include <thread>

#include "raw/raw_test_files.h"
#include "support/compress.h"
#include "support/temp_folder.h"
#include "utils/fatal.h"
#include "utils/report.h"
#include "utils/shared_task.h"

namespace vandrel {
namespace {

namespace fs = std::filesystem;
using testing_raw::contains;
using testing_raw::document_with_tag_value;
using testing_raw::utf16_bytes;
using testing_raw::write_bytes;
using testing_support::TempFolder;

// An item as the handler took it: its id and the number of its file.
struct Taken {
  std::string trace_id;
  uint64_t source_file_id = 0;
};

struct ReadRun {
  // Keeps its default value after a fatal error, because the exception skips the assignment; the
  // items taken before it are still there.
  ReadSummary summary;
  std::vector<Taken> items;
  std::string console;
  std::string report;
  std::string fatal_message;  // empty when the run went through
};

// Reads `input` as a run does; `on_item` may add to what the handler does with each item.
// With `ahead`, each next file is loaded as that task while the file before is read.
ReadRun read_input(const std::string& input,
                   const std::function<void(const JaegerItem&)>& on_item = nullptr,
                   SharedTask* ahead = nullptr) {
  ReadRun r;
  RunReport report;
  TraceFileReader reader;
  reader.load_files_ahead_as(ahead);
  ::testing::internal::CaptureStdout();
  // The catch has to lie between the start and the end of the capture: gtest allows one capture of
  // standard output at a time, so a FatalError leaving here would make the next CaptureStdout
  // abort.
  try {
    r.summary = read_file_or_folder(
        input, reader,
        [&](JaegerItem& item, uint64_t source_file_id) {
          // Recorded before on_item runs, so an item whose on_item throws still counts;
          // HandlersFatalErrorWaitsForTheDocument relies on this.
          r.items.push_back({item.traceID, source_file_id});
          if (on_item) on_item(item);
        },
        report);
  } catch (const FatalError& e) {
    r.fatal_message = e.what();
  }
  r.console = ::testing::internal::GetCapturedStdout();
  r.report = report.text();
  return r;
}

TEST(ReadFolder, SingleFile) {
  TempFolder folder;
  const std::string path = folder.file("a.json");
  write_bytes(path, document_with_tag_value(R"("v")", "id-a"));
  const ReadRun r = read_input(path);
  ASSERT_EQ(r.fatal_message, "");
  ASSERT_EQ(r.items.size(), 1u);
  EXPECT_EQ(r.items[0].trace_id, "id-a");
  EXPECT_EQ(r.items[0].source_file_id, 0u);
  EXPECT_EQ(r.summary.num_traces, 1u);
  EXPECT_EQ(r.summary.num_files, 1);
  EXPECT_EQ(r.summary.folder, folder.path());
  EXPECT_EQ(r.console, "Reading all traces from folder: " + path +
                           "\nReading a Jaeger-trace from '" + path +
                           "'\nNo byte-order mark found: the trace is now read directly by the "
                           "JSON reader.\nRead 1 traces in total from 1 files.\n");
  EXPECT_TRUE(contains(r.report, "Summary\nReading all traces from folder: " + path +
                                     "\nRead 1 traces in total from 1 files.\n"));
}

TEST(ReadFolder, InputThatIsNeitherJsonFileNorFolderIsRefused) {
  TempFolder folder;
  // Three of these exist and are refused for their names: the suffix is matched by case, and a
  // file called just .json is refused when given alone, though a folder that holds one reads it
  // (FolderReadsItsJsonFilesOnly).
  for (const char* name : {"a.JSON", "a.txt", ".json", "missing.json"}) {
    const std::string path = folder.file(name);
    if (std::string(name) != "missing.json") write_bytes(path, document_with_tag_value("1"));
    const ReadRun r = read_input(path);
    EXPECT_EQ(r.fatal_message,
              " Expected file with extention '.json' or folder. Received: '" + path + "' ")
        << name;
    EXPECT_TRUE(r.items.empty());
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
  // A folder, a dangling link and a pipe carry the suffix here, which shows that the name alone
  // does not make an entry a file to read.
  fs::create_directory(folder.path() / "dir.json");
  fs::create_symlink(folder.path() / "nowhere", folder.path() / "dangling.json");
  // (A pipe is neither read nor waited for.)
  ASSERT_EQ(::mkfifo(folder.file("pipe.json").c_str(), 0600), 0);
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  EXPECT_EQ(r.summary.num_files, 2);
  EXPECT_EQ(r.summary.folder, folder.path());
  std::set<std::string> ids;
  for (const Taken& t : r.items) ids.insert(t.trace_id);
  EXPECT_EQ(ids, (std::set<std::string>{"id-x", "id-dot"}));
  EXPECT_TRUE(contains(
      r.console, "Ignore '" + folder.file("notes.txt") + " as it does not have suffix '.json'.\n"));
  EXPECT_TRUE(contains(r.console, "Ignore '" + folder.file("upper.JSON") +
                                      " as it does not have suffix '.json'.\n"));
  // The entries that are not regular files get no line, unlike the regular files with another
  // suffix. The console prints the temporary path, so these pieces must not occur in it either.
  EXPECT_FALSE(contains(r.console, "sub"));
  EXPECT_FALSE(contains(r.console, "dangling"));
  EXPECT_FALSE(contains(r.console, "dir.json"));
  EXPECT_FALSE(contains(r.console, "pipe"));
  EXPECT_TRUE(contains(r.report, "Read 2 traces in total from 2 files."));
}

TEST(ReadFolder, FilesAreNumberedInReadingOrder) {
  TempFolder folder;
  write_bytes(folder.file("one.json"), document_with_tag_value("1", "from-one"));
  write_bytes(folder.file("two.json"), document_with_tag_value("1", "from-two"));
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  ASSERT_EQ(r.items.size(), 2u);
  EXPECT_EQ(r.items[0].source_file_id, 0u);
  EXPECT_EQ(r.items[1].source_file_id, 1u);
  // The file read first, as the progress lines show, is number 0.
  const bool one_first = r.console.find("one.json'") < r.console.find("two.json'");
  EXPECT_EQ(r.items[0].trace_id, one_first ? "from-one" : "from-two");
  EXPECT_EQ(r.items[1].trace_id, one_first ? "from-two" : "from-one");
}

TEST(ReadFolder, EmptyFolder) {
  TempFolder folder;
  const ReadRun r = read_input(folder.path().string());
  ASSERT_EQ(r.fatal_message, "");
  EXPECT_TRUE(r.items.empty());
  EXPECT_EQ(r.summary.num_traces, 0u);
  EXPECT_EQ(r.summary.num_files, 0);
  EXPECT_TRUE(contains(r.report, "Read 0 traces in total from 0 files."));
}

TEST(ReadFolder, BrokenFileEndsTheRun) {
  TempFolder folder;
  write_bytes(folder.file("broken.json"), R"({"data":[],"total":1})");
  const ReadRun r = read_input(folder.path().string());
  // The document is 21 characters long: the missing field is noticed at the closing brace, the
  // last of them.
  EXPECT_EQ(r.fatal_message, "missing field `limit` at line 1 column 21");
  EXPECT_TRUE(r.items.empty());
}

// A file listed with the folder and gone by its turn: the error names it.
TEST(ReadFolder, FileDeletedBeforeItsTurnIsNamed) {
  TempFolder folder;
  for (const char* name : {"a.json", "b.json"}) {
    write_bytes(folder.file(name), document_with_tag_value("\"v\"", name));
  }
  // The first item removes both files, since it is not known which one is being read. That one has
  // already given its item; the other is gone when its turn comes.
  const ReadRun r = read_input(folder.path().string(), [&](const JaegerItem&) {
    for (const char* name : {"a.json", "b.json"}) fs::remove(folder.file(name));
  });
  ASSERT_EQ(r.items.size(), 1u);
  const std::string gone = r.items[0].trace_id == "a.json" ? "b.json" : "a.json";
  EXPECT_EQ(r.fatal_message,
            "Failed to read '" + folder.file(gone) + "': No such file or directory (os error 2)");
}

// A fatal error of the handler waits until the document is read: a fault of the document,
// even one after the item, is reported first. No further item is handed over meanwhile.
TEST(ReadFolder, HandlersFatalErrorWaitsForTheDocument) {
  // These 114 characters are common to both documents. In the second, "offset" and its colon reach
  // column 123 and the value "x" covers 124 to 126, so the error points at its closing quote. The
  // total of 0 beside two items is not what fails.
  const std::string items = R"({"data":[{"traceID":"a","spans":[],"processes":{}},)"
                            R"({"traceID":"b","spans":[],"processes":{}}],"total":0,"limit":0,)";
  const struct {
    std::string document;
    std::string fatal_message;
  } cases[] = {
      {items + R"("offset":0})", "handler refused a"},
      {items + R"("offset":"x"})", "invalid type: string \"x\", expected i32 at line 1 column 126"},
  };
  for (const auto& c : cases) {
    TempFolder folder;
    write_bytes(folder.file("f.json"), c.document);
    const ReadRun r = read_input(folder.file("f.json"), [](const JaegerItem& item) {
      fatal("handler refused " + item.traceID);
    });
    EXPECT_EQ(r.fatal_message, c.fatal_message);
    ASSERT_EQ(r.items.size(), 1u);
    EXPECT_EQ(r.items[0].trace_id, "a");
  }
}

// Files loaded ahead, by another thread or by the reading one when it gets to them first,
// read exactly as files loaded in their turn: the same items, lines and errors, also when a
// file fails while the next one is being loaded.
TEST(ReadFolder, FilesLoadedAheadReadAsInTheirTurn) {
  const std::string utf8 = document_with_tag_value(R"("été")", "plain");
  // Together these give 7 items: two from items.json and one from each of the other five. The
  // literal in malformed.json is split to end the escape \xFF before the b, which would otherwise
  // count as another hex digit.
  const std::vector<std::pair<std::string, std::string>> good = {
      {"plain.json", utf8},
      {"marked.json", "\xEF\xBB\xBF" + document_with_tag_value("1", "marked")},
      {"wide.json",
       std::string("\xFF\xFE") + utf16_bytes(document_with_tag_value("2", "wide"), false)},
      {"malformed.json", "\xEF\xBB\xBF" + document_with_tag_value("\"a\xFF"
                                                                  "b\"",
                                                                  "malformed")},
      {"packed.json.gz", testing_support::gzip(document_with_tag_value("3", "packed"))},
      {"items.json", R"({"data":[{"traceID":"x","spans":[],"processes":{}},)"
                     R"({"traceID":"y","spans":[],"processes":{}}],"total":0,"limit":0,)"
                     R"("offset":0})"},
  };
  for (const bool with_broken_files : {false, true}) {
    TempFolder folder;
    for (const auto& [name, bytes] : good) write_bytes(folder.file(name), bytes);
    if (with_broken_files) {  // (the first one read is followed by another file)
      // A single broken file could come last in the directory and fail with nothing loading behind
      // it. Of two, the first to be read has at least the other after it.
      write_bytes(folder.file("broken.json"), R"({"data":[],"total":1})");
      write_bytes(folder.file("cut.json.gz"), "\x1f\x8b\x08");
    }
    // The measure for the two runs below. The three read the same untouched folder, so its entries
    // come in the same order and the items can be compared by index.
    const ReadRun in_turn = read_input(folder.path().string());
    // No other thread serves this task, so the reader has to run it itself.
    SharedTask left_to_the_reader;
    const ReadRun read_by_the_reader =
        read_input(folder.path().string(), nullptr, &left_to_the_reader);
    SharedTask taken;
    std::atomic<bool> done = false;
    std::thread helper([&] {
      // Keeps polling, because a new task may come up for each next file; run_if_pending returns
      // false while there is none to take.
      while (!done) {
        if (!taken.run_if_pending()) std::this_thread::yield();
      }
    });
    const ReadRun read_by_another = read_input(folder.path().string(), nullptr, &taken);
    // Set only after the reading has returned, so the helper serves it to the end; the join must
    // follow before the task and the flag go out of scope.
    done = true;
    helper.join();
    EXPECT_EQ(in_turn.fatal_message.empty(), !with_broken_files) << in_turn.fatal_message;
    // Checked for the good files only: with broken ones the run may end before malformed.json has
    // its turn.
    if (!with_broken_files) {
      EXPECT_EQ(in_turn.items.size(), 7u);
      EXPECT_TRUE(contains(in_turn.report, "returned a signal Malformed"));
    }
    for (const ReadRun* r : {&read_by_the_reader, &read_by_another}) {
      EXPECT_EQ(r->fatal_message, in_turn.fatal_message);
      EXPECT_EQ(r->console, in_turn.console);
      EXPECT_EQ(r->report, in_turn.report);
      EXPECT_EQ(r->summary.num_traces, in_turn.summary.num_traces);
      ASSERT_EQ(r->items.size(), in_turn.items.size());
      for (size_t i = 0; i < r->items.size(); ++i) {
        EXPECT_EQ(r->items[i].trace_id, in_turn.items[i].trace_id);
        EXPECT_EQ(r->items[i].source_file_id, in_turn.items[i].source_file_id);
      }
    }
  }
}

TEST(ReadFolder, BareFileNameHasTheEmptyFolder) {
  TempFolder folder;
  write_bytes(folder.file("bare.json"), document_with_tag_value("1"));
  // The working folder belongs to the whole process. It is put back before the first ASSERT, which
  // on failure would leave the test and let later ones start in a removed folder.
  const fs::path previous = fs::current_path();
  fs::current_path(folder.path());
  const ReadRun r = read_input("bare.json");
  fs::current_path(previous);
  ASSERT_EQ(r.fatal_message, "");
  // The parent of a bare name is the empty path, not a dot.
  EXPECT_EQ(r.summary.folder, fs::path());
  EXPECT_EQ(r.summary.num_files, 1);
}

TEST(ReadFolder, PathsThatAreNotUtf8) {
  TempFolder folder;
  // Linux takes file names as plain bytes, and FF occurs in no valid UTF-8 text. Met in a folder,
  // such a name ends the run with a fixed text.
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
