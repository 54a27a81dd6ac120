// Whole runs of the built executable on hostile input: a parent chain 1,000 spans deep,
// strings of 10 MB, a malformed call-chain file. Each ends in a complete run or a clear
// fatal error, never a crash.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;

struct SpanText {
  std::string id;
  std::string parent;  // empty for a root
  std::string operation;
  std::string process = "p1";
  std::string kind = "server";
  std::string extra_tags;  // further tag objects, each with a leading ','
  std::string logs;        // log objects
};

std::string span_json(const SpanText& s, int64_t start) {
  std::string out = R"({"traceID":"t","spanID":")" + s.id + R"(","operationName":")" + s.operation +
                    R"(","references":[)";
  if (!s.parent.empty())
    out += R"({"refType":"CHILD_OF","traceID":"t","spanID":")" + s.parent + "\"}";
  out += R"(],"startTime":)" + std::to_string(start) + R"(,"duration":100,"tags":[)" +
         R"({"key":"span.kind","type":"string","value":")" + s.kind + "\"}" + s.extra_tags +
         R"(],"logs":[)" + s.logs + R"(],"processID":")" + s.process + "\"}";
  return out;
}

std::string trace_json(const std::string& trace_id, const std::vector<SpanText>& spans) {
  std::string out = R"({"traceID":")" + trace_id + R"(","spans":[)";
  int64_t start = 1'700'000'000'000'000;
  for (size_t i = 0; i < spans.size(); ++i) {
    if (i > 0) out += ',';
    out += span_json(spans[i], start + static_cast<int64_t>(i));
  }
  return out +
         R"(],"processes":{"p1":{"serviceName":"front","tags":[]},"p2":{"serviceName":"back",)"
         R"("tags":[]}}})";
}

std::string document(const std::vector<std::string>& traces) {
  std::string data;
  for (const std::string& t : traces) data += (data.empty() ? "" : ",") + t;
  return R"({"data":[)" + data + R"(],"total":0,"limit":0,"offset":0})";
}

size_t line_count(const std::string& text) {
  return text.empty() ? 0 : static_cast<size_t>(std::count(text.begin(), text.end(), '\n')) + 1;
}

// A chain of `depth` spans, each the child of the one before, alternating processes.
std::vector<SpanText> chain(size_t depth) {
  std::vector<SpanText> spans;
  for (size_t i = 0; i < depth; ++i) {
    SpanText s;
    s.id = "s" + std::to_string(i);
    if (i > 0) s.parent = "s" + std::to_string(i - 1);
    s.operation = i == 0 ? "entry" : "op" + std::to_string(i);
    s.process = i % 2 == 0 ? "p1" : "p2";
    s.kind = i % 2 == 0 ? "server" : "client";
    spans.push_back(std::move(s));
  }
  return spans;
}

// Every span of a chain 1,000 deep has a chain key of its own: the call-chain file holds
// 1,000 lines of 1 to 1,000 calls, and the next run reads them back and changes nothing.
TEST(HostileRun, ParentChainOfOneThousandSpans) {
  constexpr size_t kDepth = 1000;
  TempDir dir("deep_run");
  std::vector<SpanText> spans = chain(kDepth);
  std::reverse(spans.begin(), spans.end());  // deepest first
  write_file(dir.path() + "/a.json", document({trace_json("deep", spans)}));
  const auto first = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(first.status, 0) << first.err;
  const std::string cchain_path = dir.path() + "/CallChain/front_entry.cchain";
  const std::string cchain = read_file(cchain_path);
  EXPECT_EQ(line_count(cchain), kDepth);
  // The deepest chain: 1,000 calls, 999 separators.
  size_t longest = 0;
  size_t start = 0;
  while (start <= cchain.size()) {
    size_t end = cchain.find('\n', start);
    if (end == std::string::npos) end = cchain.size();
    const std::string line = cchain.substr(start, end - start);
    size_t bars = 0;
    for (size_t p = line.find(" | "); p != std::string::npos; p = line.find(" | ", p + 3)) ++bars;
    longest = std::max(longest, bars);
    start = end + 1;
  }
  EXPECT_EQ(longest, kDepth - 1);
  EXPECT_TRUE(fs::exists(dir.path() + "/Traces/deep.txt"));
  const std::string csv = read_file(dir.path() + "/Stats/cummulative_trace_stats.csv");
  EXPECT_NE(csv.find("front/op998 [Inbound] | back/op999 [Outbound] & &  *LEAF*"),
            std::string::npos)
      << csv.substr(0, 2000);

  const auto mtime = fs::last_write_time(cchain_path);
  const auto second = run_vandrel({dir.path()});
  ASSERT_EQ(second.status, 0) << second.err;
  EXPECT_EQ(read_file(cchain_path), cchain);
  EXPECT_EQ(fs::last_write_time(cchain_path), mtime);
}

// Texts of 10 MB in an operation name, a tag value and a log message pass through the whole
// run: statistics, call-chain file (a 10 MB line, read back by the next run) and trace file.
TEST(HostileRun, TenMegabyteStrings) {
  const std::string big(10 << 20, 'y');
  TempDir dir("big_strings");
  std::vector<SpanText> spans = chain(2);
  spans[1].operation = big;
  spans[1].extra_tags = R"(,{"key":"payload","type":"string","value":")" + big + "\"}";
  spans[1].logs = R"({"timestamp":1,"fields":[{"key":"level","type":"string","value":"error"},)"
                  R"({"key":"message","type":"string","value":")" +
                  big + "\"}]}";
  write_file(dir.path() + "/a.json", document({trace_json("big", spans)}));
  const auto first = run_vandrel({"-t", dir.path()});
  ASSERT_EQ(first.status, 0) << first.err.substr(0, 500);
  const std::string cchain_path = dir.path() + "/CallChain/front_entry.cchain";
  const std::string cchain = read_file(cchain_path);
  EXPECT_EQ(cchain, "front/entry [Inbound] & & \nfront/entry [Inbound] | back/" + big +
                        " [Outbound] & &  *LEAF*");
  const std::string text = read_file(dir.path() + "/Traces/big.txt");
  EXPECT_NE(text.find(big), std::string::npos);
  EXPECT_NE(text.find(std::string(100, 'y') + "...TRUNCATED"), std::string::npos);
  EXPECT_NE(read_file(dir.path() + "/Stats/cummulative_trace_stats.csv").find(big),
            std::string::npos);

  const auto second = run_vandrel({dir.path()});
  ASSERT_EQ(second.status, 0) << second.err.substr(0, 500);
  EXPECT_EQ(read_file(cchain_path), cchain);
}

// A trace id far longer than a file name may be: the trace file cannot be written.
TEST(HostileRun, TraceIdTooLongForAFileName) {
  TempDir dir("long_id");
  write_file(dir.path() + "/a.json", document({trace_json(std::string(10 << 20, 'z'), chain(2))}));
  const auto r = run_vandrel({"-t", dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Failed to write trace (.txt) to file: File name too long (os error 36)\n");
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

// A NUL byte in a name that becomes a file name fails that file's write with its own message;
// no file is created under the name cut short at the NUL.
TEST(HostileRun, NulBytesInNamesOfFiles) {
  const struct {
    std::string trace_id;
    std::string service;
    std::vector<std::string> args;
    std::string error;
  } cases[] = {
      {"a\\u0000b",
       "front",
       {"-t"},
       "Failed to write trace (.txt) to file: file name contained an unexpected NUL byte\n"},
      {"t1",
       "fr\\u0000nt",
       {},
       "Writing to file '{dir}/Stats/fr\\u0000nt_entry.csv' failed with error: file name "
       "contained an unexpected NUL byte\nFailed to write cchain-files.\n"},
  };
  for (const auto& c : cases) {
    TempDir dir("nul_names");
    std::string trace = trace_json(c.trace_id, {{"a", "", "entry", "p1", "server", "", ""}});
    const std::string service = R"("serviceName":"front")";
    trace.replace(trace.find(service), service.size(), R"("serviceName":")" + c.service + "\"");
    write_file(dir.path() + "/a.json", document({trace}));
    std::vector<std::string> args = c.args;
    args.push_back(dir.path());
    const auto r = run_vandrel(args);
    EXPECT_EQ(r.status, 101);
    std::string error = c.error;
    if (const size_t at = error.find("{dir}"); at != std::string::npos) {
      error.replace(at, 5, dir.path());
    }
    EXPECT_EQ(r.err, error);
    EXPECT_FALSE(fs::exists(dir.path() + "/Traces/a"));
    EXPECT_FALSE(fs::exists(dir.path() + "/Stats/fr"));
    EXPECT_FALSE(fs::exists(dir.path() + "/Stats/fr.json"));
    EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
  }
}

// Call-chain files may be links into a folder shared between analyses: the link stays, and
// the file it points to is what gets the new chains.
TEST(HostileRun, CallChainFilesBehindSymbolicLinks) {
  TempDir dir("linked_cchain");
  const std::string shared = dir.path() + "/shared";
  fs::create_directories(shared);
  const std::string run = dir.path() + "/run";
  fs::create_directories(run + "/CallChain");
  write_file(run + "/a.json", document({trace_json("t1", chain(2))}));
  write_file(shared + "/front_entry.cchain", "front/entry [Inbound] & & ");
  fs::permissions(shared + "/front_entry.cchain", fs::perms(0640));
  fs::create_symlink("../../shared/front_entry.cchain", run + "/CallChain/front_entry.cchain");

  const auto r = run_vandrel({run});
  ASSERT_EQ(r.status, 0) << r.err;
  EXPECT_TRUE(fs::is_symlink(run + "/CallChain/front_entry.cchain"));
  const std::string learnt = read_file(shared + "/front_entry.cchain");
  EXPECT_NE(learnt.find("back/op1"), std::string::npos) << learnt;
  EXPECT_EQ(fs::status(shared + "/front_entry.cchain").permissions(), fs::perms(0640));
  EXPECT_EQ(fs::directory_iterator(run + "/CallChain")->path().filename(), "front_entry.cchain");

  // A dangling link: the file it names is created.
  fs::remove(shared + "/front_entry.cchain");
  const auto again = run_vandrel({run});
  ASSERT_EQ(again.status, 0) << again.err;
  EXPECT_TRUE(fs::is_symlink(run + "/CallChain/front_entry.cchain"));
  EXPECT_EQ(read_file(shared + "/front_entry.cchain"), learnt);
}

// A symbolic link at the name of any other output file, pointing anywhere, is replaced by the
// file; what it pointed to is never written.
TEST(HostileRun, LinksAtOutputFilesAreReplacedNeverFollowed) {
  const struct {
    std::vector<std::string> options;
    std::vector<std::string> names;
  } runs[] = {
      {{"-t", "--html"},
       {"Stats/cummulative_trace_stats_uncorrected.csv", "Stats/cummulative_trace_stats.csv",
        "Stats/cummulative_trace_stats.json", "Stats/front_entry.csv", "Stats/front_entry.json",
        "Traces/t1.txt", "report.txt", "report.html"}},
      {{"-o", "bincode"}, {"Stats/front_entry.bincode", "report.txt"}},
  };
  for (const auto& run : runs) {
    TempDir dir("linked_outputs");
    const std::string outside = dir.path() + "/outside";
    fs::create_directories(outside);
    const std::string folder = dir.path() + "/run";
    for (const char* sub : {"/Stats", "/Traces"}) fs::create_directories(folder + sub);
    write_file(folder + "/a.json", document({trace_json("t1", chain(2))}));
    for (size_t i = 0; i < run.names.size(); ++i) {
      const std::string victim = outside + "/" + std::to_string(i);
      write_file(victim, "kept");
      // Every second link relative, pointing out of its folder.
      const std::string up = fs::path(run.names[i]).has_parent_path() ? "../../" : "../";
      fs::create_symlink(i % 2 == 0 ? victim : up + "outside/" + std::to_string(i),
                         folder + "/" + run.names[i]);
    }
    std::vector<std::string> args = run.options;
    args.push_back(folder);
    const auto r = run_vandrel(args);
    ASSERT_EQ(r.status, 0) << r.err;
    for (size_t i = 0; i < run.names.size(); ++i) {
      const std::string name = folder + "/" + run.names[i];
      EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(name))) << run.names[i];
      EXPECT_FALSE(read_file(name).empty()) << run.names[i];
      EXPECT_EQ(read_file(outside + "/" + std::to_string(i)), "kept") << run.names[i];
    }
    for (const auto& e : fs::recursive_directory_iterator(dir.path())) {
      EXPECT_NE(e.path().filename().string().rfind(".vandrel-", 0), 0u) << e.path();
    }
  }
}

// A fatal error ends the run and the changed call-chain files cannot be written either: both
// messages, the one that ended the run first.
TEST(HostileRun, FailedCallChainWriteIsToldAfterTheErrorThatEndedTheRun) {
  TempDir dir("two_errors");
  write_file(dir.path() + "/a.json", document({trace_json("t1", chain(2))}));
  fs::create_directories(dir.path() + "/Stats/front_entry.csv");
  fs::create_directories(dir.path() + "/CallChain/front_entry.cchain");
  const auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err, "Writing to file '" + dir.path() +
                       "/Stats/front_entry.csv' failed with error: Is a directory (os error "
                       "21)\nFailed to write cchain-files.\n");
}

// Traces are built while their file is read. A trace that cannot be built fails the run,
// but a fault of the document itself, even one further on in the file, is what is reported.
TEST(HostileRun, DocumentFaultsComeBeforeFaultsOfBuildingATrace) {
  std::string two_parents = trace_json("t1", {{"a", "", "entry", "p1", "server", "", ""}});
  const std::string refs = R"("references":[)";
  two_parents.replace(two_parents.find(refs), refs.size(),
                      refs + R"({"refType":"CHILD_OF","traceID":"t1","spanID":"x"},)" +
                          R"({"refType":"CHILD_OF","traceID":"t1","spanID":"y"})");
  const std::string good = trace_json("t2", {{"b", "", "entry", "p1", "server", "", ""}});
  const std::string malformed = R"({"traceID":"t3","spans":5,"processes":{}})";
  const struct {
    std::vector<std::string> traces;
    std::string error;
  } cases[] = {
      {{two_parents, good}, "Span 'a' has 2 parent-references."},
      {{two_parents, malformed}, "invalid type: integer `5`, expected a sequence"},
      {{good, malformed}, "invalid type: integer `5`, expected a sequence"},
  };
  for (const auto& c : cases) {
    TempDir dir("stream_faults");
    write_file(dir.path() + "/a.json", document(c.traces));
    const auto run = run_vandrel({dir.path()});
    EXPECT_EQ(run.status, 101);
    EXPECT_EQ(run.err.rfind(c.error, 0), 0u) << run.err;
    EXPECT_EQ(run.out.find("The folder is"), std::string::npos);
    EXPECT_FALSE(fs::exists(dir.path() + "/Stats"));
  }
}

// A malformed line in a call-chain file stops the run, naming the file; it stays as it was.
TEST(HostileRun, MalformedCallChainFile) {
  TempDir dir("bad_cchain");
  write_file(dir.path() + "/a.json", document({trace_json("t1", chain(3))}));
  fs::create_directory(dir.path() + "/CallChain");
  const std::string cchain_path = dir.path() + "/CallChain/front_entry.cchain";
  const std::string content = "front/entry [Inbound] & & \r\nno separator here & & \r\n";
  write_file(cchain_path, content);
  const auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  EXPECT_EQ(r.err,
            "Failed to unpack 'no separator here' in a process/operation pair.\nin the "
            "call-chain file '" +
                cchain_path + "'\n");
  EXPECT_EQ(read_file(cchain_path), content);
  EXPECT_FALSE(fs::exists(dir.path() + "/report.txt"));
}

}  // namespace
}  // namespace vandrel
