// Whole runs of the built executable on small trace folders made at test time.
#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <sstream>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;

// One span as JSON; parent empty for a root span.
std::string span_json(const std::string& trace, const std::string& id, const std::string& parent,
                      const std::string& op, const std::string& pid, int64_t start,
                      int64_t duration, const std::string& kind, int status = 200,
                      const std::string& error_msg = "") {
  // The arguments go into the JSON as they are, without escaping, so a quote or backslash in an
  // id, operation or message would break the document.
  std::ostringstream s;
  s << R"({"traceID":")" << trace << R"(","spanID":")" << id << R"(","operationName":")" << op
    << R"(","references":[)";
  // A root span keeps an empty `references` array. The reference uses the span's own trace id, so
  // a parent is looked for in the same trace.
  if (!parent.empty()) {
    s << R"({"refType":"CHILD_OF","traceID":")" << trace << R"(","spanID":")" << parent << "\"}";
  }
  s << R"(],"startTime":)" << start << R"(,"duration":)" << duration << R"(,"tags":[)"
    << R"({"key":"span.kind","type":"string","value":")" << kind << "\"},"
    << R"({"key":"http.status_code","type":"int64","value":)" << status << "}"
    << R"(],"logs":[)";
  // The message becomes one ERROR log entry stamped with the span's start. `status` is separate: a
  // caller wanting a failed span with a message passes both.
  if (!error_msg.empty()) {
    s << R"({"timestamp":)" << start
      << R"(,"fields":[{"key":"level","type":"string","value":"ERROR"},)"
      << R"({"key":"message","type":"string","value":")" << error_msg << "\"}]}";
  }
  s << R"(],"processID":")" << pid << "\"}";
  return s.str();
}

// The keys p1 to p3 must match the `pid` arguments in `trace_json`, which puts this whole object
// into each trace.
const char* kProcesses =
    R"({"p1":{"serviceName":"front","tags":[]},"p2":{"serviceName":"back","tags":[]},)"
    R"("p3":{"serviceName":"cache","tags":[]}})";

// front/entry (server) -> front/call (client) -> back/work (server) -> cache/get (server).
// With `drop_middle` the front client span is missing, so back/work loses its parent.
std::string trace_json(const std::string& id, int64_t t0, bool drop_middle = false,
                       int status = 200, const std::string& error_msg = "") {
  // Span ids are the trace id plus a digit, so "t1" gives "t11" to "t14". Each child starts 10
  // later than its parent and ends before it: with t0 = 0 the spans cover 0-1000, 10-910, 20-820
  // and 30-130.
  std::string spans = span_json(id, id + "1", "", "entry", "p1", t0, 1000, "server");
  if (!drop_middle)
    spans += "," + span_json(id, id + "2", id + "1", "call", "p1", t0 + 10, 900, "client");
  // The parent is named even when `drop_middle` left that span out. The dangling reference is what
  // makes the trace incomplete; an empty parent would make back/work a second root instead.
  spans += "," + span_json(id, id + "3", id + "2", "work", "p2", t0 + 20, 800, "server", status,
                           error_msg);
  spans += "," + span_json(id, id + "4", id + "3", "get", "p3", t0 + 30, 100, "server");
  return R"({"traceID":")" + id + R"(","spans":[)" + spans + R"(],"processes":)" + kProcesses + "}";
}

std::string document(const std::vector<std::string>& traces) {
  std::string data;
  // The comma goes before each trace but the first, so an empty list gives `"data":[]`, which is
  // still a valid document.
  for (const auto& t : traces) data += (data.empty() ? "" : ",") + t;
  return R"({"data":[)" + data + R"(],"total":0,"limit":0,"offset":0,"errors":null})";
}

// Returns the first line that starts with `prefix`, or "" if there is none, so tests can check for
// a missing row as well as a present one.
std::string csv_row(const std::string& csv, const std::string& prefix) {
  std::istringstream in(csv);
  std::string line;
  while (std::getline(in, line)) {
    // Searching backwards from position 0 can match only at the start of the line. A chain that
    // merely contains `prefix` further on is passed over.
    if (line.rfind(prefix, 0) == 0) return line;
  }
  return "";
}

// The process/operation table of a CSV report: from its header to the blank line after it.
std::string operations_table(const std::string& csv) {
  const size_t begin = csv.find("Process/Oper; Count;");
  if (begin == std::string::npos) return "";
  // If no blank line follows, `find` gives npos and the length becomes huge, so `substr` returns
  // everything up to the end of the text.
  return csv.substr(begin, csv.find("\n\n", begin) - begin);
}

// The run-wide record after the repair has the process/operation table of the record before
// it, unless its count of files differs: a file without traces is read (and counted before
// the repair) but is no source of traces (counted after it). The rates show the count.
TEST(Run, RepairedRecordHasTheOperationsTableOfItsOwnCounts) {
  std::vector<std::string> traces;
  int64_t start = 1'700'000'000'000'000;
  for (int i = 0; i < 16; ++i) {
    // The gaps between starts run through 1, 2, 3, 4 and 5 million and begin again, so the traces
    // are not evenly spaced.
    start += int64_t{1'000'000} * (1 + i % 5);
    traces.push_back(trace_json("t" + std::to_string(i), start));
  }
  const std::string empty = R"({"data":[],"total":0,"limit":0,"offset":0})";
  const auto tables = [&](bool with_empty_file) {
    TempDir dir("operations_table");
    write_file(dir.path() + "/a.json", document(traces));
    if (with_empty_file) write_file(dir.path() + "/b.json", empty);
    // An ASSERT macro returns without a value and so cannot be used in this lambda, which returns
    // a pair. A failed run is noted and the reports are read anyway.
    EXPECT_EQ(run_vandrel({dir.path()}).status, 0);
    return std::pair{
        operations_table(read_file(dir.path() + "/Stats/cummulative_trace_stats_uncorrected.csv")),
        operations_table(read_file(dir.path() + "/Stats/cummulative_trace_stats.csv"))};
  };
  const auto [alone_before, alone_after] = tables(false);
  const auto [with_empty_before, with_empty_after] = tables(true);
  // `operations_table` gives "" when the header is missing. Without this check, two missing tables
  // would pass as equal.
  ASSERT_NE(alone_before, "");
  EXPECT_EQ(alone_after, alone_before);
  // With b.json the first record counts two files and the repaired one counts a single source, so
  // only the table before the repair differs from the run on a.json alone.
  EXPECT_NE(with_empty_before, alone_before);
  EXPECT_EQ(with_empty_after, alone_after);
}

TEST(Run, FirstRunLearnsChainsAndSecondRunRewritesNothing) {
  for (const std::vector<std::string>& extra :
       {std::vector<std::string>{}, std::vector<std::string>{"--caching-process", "cache"}}) {
    TempDir dir("run_twice");
    // Both traces have the same shape and differ only in id and start, so the second adds no new
    // chain to the file checked below.
    write_file(dir.path() + "/a.json", document({trace_json("t1", 1'700'000'000'000'000),
                                                 trace_json("t2", 1'700'000'001'000'000)}));
    std::vector<std::string> args = extra;
    args.push_back(dir.path());
    const auto first = run_vandrel(args);
    ASSERT_EQ(first.status, 0) << first.err;
    const std::string cchain = dir.path() + "/CallChain/front_entry.cchain";
    ASSERT_TRUE(fs::exists(cchain));
    const std::string content = read_file(cchain);
    // One line per distinct key: entry, call, work, get.
    EXPECT_EQ(std::count(content.begin(), content.end(), '\n'), 3) << content;
    // Newlines separate the lines and do not end the last one, which is why four keys give a count
    // of three above.
    EXPECT_NE(content.back(), '\n');
    // Equal content alone would not reveal a file rewritten with the same bytes, so the time is
    // kept to compare after the second run.
    const auto mtime = fs::last_write_time(cchain);
    for (const char* f :
         {"report.txt", "Stats/cummulative_trace_stats.csv", "Stats/cummulative_trace_stats.json",
          "Stats/cummulative_trace_stats_uncorrected.csv",
          "Stats/cummulative_trace_stats_uncorrected.json", "Stats/front_entry.csv",
          "Stats/front_entry.json"}) {
      EXPECT_TRUE(fs::exists(dir.path() + "/" + f)) << f;
    }
    EXPECT_TRUE(fs::is_directory(dir.path() + "/Traces"));
    // The folder is made in every run, but trace files appear in it only with `-t`, which is not
    // passed here.
    EXPECT_TRUE(fs::is_empty(dir.path() + "/Traces"));

    const auto second = run_vandrel(args);
    ASSERT_EQ(second.status, 0) << second.err;
    EXPECT_EQ(read_file(cchain), content);
    EXPECT_EQ(fs::last_write_time(cchain), mtime);
  }
}

TEST(Run, IncompleteTraceIsRepairedFromItsEndPoint) {
  TempDir dir("repair");
  // t1 is complete and supplies the full chain that t2, lacking its client span, is repaired from.
  // Only t2's back/work fails, with status 500 and a message.
  write_file(dir.path() + "/a.json",
             document({trace_json("t1", 1'700'000'000'000'000),
                       trace_json("t2", 1'700'000'001'000'000, true, 500, "boom")}));
  const auto r = run_vandrel({"-f", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string before =
      read_file(dir.path() + "/Stats/cummulative_trace_stats_uncorrected.csv");
  const std::string after = read_file(dir.path() + "/Stats/cummulative_trace_stats.csv");
  // Before: the chain of back/work in t2 starts at back/work and is unrooted.
  EXPECT_NE(csv_row(before, "back/work [Inbound] & & ;"), "");
  EXPECT_NE(before.find("num_fixes:; 0"), std::string::npos);
  // After: merged into the full chain, with both spans, durations and the failure counts.
  const std::string row =
      csv_row(after, "front/entry [Inbound] | front/call [Outbound] | back/work [Inbound] & & ;");
  ASSERT_NE(row, "") << after;
  // The 2 counts one back/work span from each trace. Both last 800, shown as 0,8 with a decimal
  // comma, and the rates of 0,5 are t2's one failure out of two.
  EXPECT_NE(
      row.find("; back/work; false; 3; 2; false; []; ; 0,8; --; 0,8; 0,8; 1; --; 0,8; 0; 0,5; 0,5"),
      std::string::npos)
      << row;
  EXPECT_EQ(csv_row(after, "back/work [Inbound] & & ;"), "");
  // Two spans of t2 lie below the gap, back/work and cache/get, and each has a chain that lacks
  // its front part.
  EXPECT_NE(after.find("num_fixes:; 2"), std::string::npos) << after;
  EXPECT_NE(after.find("num_unrooted_cc_after_fixes:; 0"), std::string::npos);
  const std::string report = read_file(dir.path() + "/report.txt");
  // t2 still has its root span, so it counts under front_entry: 1 of 2 gives 50.0%.
  EXPECT_NE(
      report.find("For end-point (root) 'front_entry' found 1 incomplete out of 2 traces (50.0%)"),
      std::string::npos);
  EXPECT_NE(r.out.find("Observed 1 incomplete traces, which is 50.0% of the total"),
            std::string::npos);
  EXPECT_NE(r.out.find(
                "Processed 2 traces covering 1 end-points  (on average 2.0 traces per end-point)."),
            std::string::npos);
}

TEST(Run, DuplicatesAcrossFilesAndTraceFiles) {
  TempDir dir("dups");
  write_file(dir.path() + "/a.json", document({trace_json("t1", 1'700'000'000'000'000)}));
  // The same id with a later start: a trace is a duplicate by its id, even if its times differ.
  write_file(dir.path() + "/b.json", document({trace_json("t1", 1'700'000'005'000'000)}));
  const auto r = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_NE(r.out.find("Removed 1:  So list of 2 traces reduced to 1"), std::string::npos);
  EXPECT_NE(read_file(dir.path() + "/report.txt").find("Removed duplicates: [\"t1\"]"),
            std::string::npos);
  EXPECT_TRUE(fs::exists(dir.path() + "/Traces/t1.txt"));
  EXPECT_EQ(std::distance(fs::directory_iterator(dir.path() + "/Traces"), fs::directory_iterator()),
            1);
}

// Files are numbered as they are read, from 0; every trace carries the number of its file.
TEST(Run, TracesCarryTheNumberOfTheirFile) {
  TempDir dir("file_ids");
  write_file(dir.path() + "/a.json", document({trace_json("t1", 1'700'000'000'000'000),
                                               trace_json("t2", 1'700'000'001'000'000)}));
  write_file(dir.path() + "/b.json", document({trace_json("t3", 1'700'000'002'000'000)}));
  const auto r = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(r.status, 0) << r.err;
  const auto file_id = [&](const std::string& id) {
    const std::string text = read_file(dir.path() + "/Traces/" + id + ".txt");
    const std::string field = "\n    source_file_id: ";
    const size_t at = text.find(field);
    // The value runs from behind the field name to the next comma, so "source_file_id: 0," gives
    // "0". A missing field gives "?", which fails the set comparison below.
    return at == std::string::npos
               ? std::string("?")
               : text.substr(at + field.size(), text.find(',', at) - at - field.size());
  };
  EXPECT_EQ(file_id("t1"), file_id("t2"));
  // Comparing sets leaves open which file is read first, yet still requires two different numbers,
  // 0 and 1.
  EXPECT_EQ(std::set<std::string>({file_id("t1"), file_id("t3")}),
            (std::set<std::string>{"0", "1"}));
}

TEST(Run, SingleFileWithoutFolderPartUsesTheWorkingDirectory) {
  TempDir dir("cwd");
  write_file(dir.path() + "/one.json", document({trace_json("t1", 1'700'000'000'000'000)}));
  // The second argument is the working directory of the run, which the bare file name depends on.
  const auto r = run_vandrel({"-o", "bincode", "one.json"}, dir.path());
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::exists(dir.path() + "/report.txt"));
  EXPECT_TRUE(fs::exists(dir.path() + "/Stats/cummulative_trace_stats.bincode"));
  // `canonical` resolves symbolic links, so the expected text holds even if the temporary folder
  // is reached through one.
  EXPECT_NE(
      r.out.find("The folder is '" + fs::canonical(dir.path()).string() + "'.  Read 1 files."),
      std::string::npos);
}

TEST(Run, FatalErrors) {
  TempDir dir("fatal");
  // The file can be read but holds no traces, so the run fails for want of data and not on a parse
  // error.
  write_file(dir.path() + "/empty.json", document({}));
  auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "No data in Stats\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));

  TempDir dir2("fatal_ext");
  write_file(dir2.path() + "/a.json", document({trace_json("t1", 1'700'000'000'000'000)}));
  r = run_vandrel({"-o", "JSON", dir2.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Unknown output format: 'JSON'\n");
  // The format name is rejected only after the first CSV is written, so this failure leaves output
  // behind. The runs below reuse the folder with those files in it.
  EXPECT_TRUE(fs::exists(dir2.path() + "/Stats/cummulative_trace_stats_uncorrected.csv"));

  r = run_vandrel({"-c", dir2.path() + "/missing", dir2.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_NE(r.err.find("Did you set the -c flag correctly?"), std::string::npos);

  r = run_vandrel({"-c", "x/y", dir2.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "failed to create folder\n");
}

TEST(Run, FatalErrorAfterTheCacheExistsStillWritesCallChainFiles) {
  TempDir dir("fatal_cache");
  write_file(dir.path() + "/a.json", document({trace_json("t1", 1'700'000'000'000'000)}));
  // A folder in the file's place makes opening it for writing fail whatever the user's rights,
  // while the rest of Stats stays writable.
  fs::create_directories(dir.path() +
                         "/Stats/front_entry.csv");  // the end-point CSV cannot be written
  const auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err.rfind("Writing to file '", 0), 0u) << r.err;
  // The chains learnt before the failure are kept on disk, although the run stops before
  // report.txt.
  EXPECT_TRUE(fs::exists(dir.path() + "/CallChain/front_entry.cchain"));
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

}  // namespace
}  // namespace vandrel
