// Whole runs over the call-chain folder across runs: names whose chains cannot be written to a
// call-chain file, runs that share one folder at the same time, and a file nobody may read.
// Whatever happens, no later run fails on what an earlier one wrote and no learnt chain is lost.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include "support/report_sections.h"
#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::section_lines;
using testing_support::section_text;
using testing_support::StartedRun;
using testing_support::TempDir;
using testing_support::write_file;

struct Child {
  std::string service;    // JSON text
  std::string operation;  // JSON text
};

// One trace per child: front/entry (server) calling the child (client) below it.
std::string document(const std::vector<Child>& children, const std::string& root_op = "entry") {
  std::string data;
  for (size_t i = 0; i < children.size(); ++i) {
    const std::string id = "t" + std::to_string(i);
    const std::string start = std::to_string(1'700'000'000'000'000 + i * 1000);
    auto span = [&](const std::string& span_id, const std::string& parent, const std::string& op,
                    const std::string& process, const std::string& kind) {
      std::string s = R"({"traceID":")" + id + R"(","spanID":")" + span_id +
                      R"(","operationName":")" + op + R"(","references":[)";
      if (!parent.empty()) {
        s += R"({"refType":"CHILD_OF","traceID":")" + id + R"(","spanID":")" + parent + "\"}";
      }
      return s + R"(],"startTime":)" + start +
             R"(,"duration":10,"tags":[{"key":"span.kind","type":"string","value":")" + kind +
             R"("}],"logs":[],"processID":")" + process + "\"}";
    };
    if (i > 0) data += ',';
    data += R"({"traceID":")" + id + R"(","spans":[)" + span("r", "", root_op, "p1", "server") +
            "," + span("c", "r", children[i].operation, "p2", "client") +
            R"(],"processes":{"p1":{"serviceName":"front","tags":[]},"p2":{"serviceName":")" +
            children[i].service + R"(","tags":[]}}})";
  }
  return R"({"data":[)" + data + R"(],"total":0,"limit":0,"offset":0})";
}

std::vector<std::string> lines_of(const std::string& text) {
  std::vector<std::string> lines;
  size_t pos = 0;
  while (!text.empty()) {
    const size_t end = text.find('\n', pos);
    lines.push_back(text.substr(pos, end - pos));
    if (end == std::string::npos) break;
    pos = end + 1;
  }
  return lines;
}

std::vector<std::string> issues(const std::string& folder) {
  return section_lines(read_file(folder + "/report.txt"), "Issues");
}

// A name the line of its chain cannot hold is left out of the file: three runs over the same
// traces end well, the file keeps its lines (and is not written again), and each run tells
// once that the end-point's chain was not stored.
TEST(CallChainFilesRun, ChainsWithNamesThatDoNotReadBackAreNotStored) {
  const Child normal{"back", "get"};
  const struct {
    const char* what;
    Child child;
    std::string root_op = "entry";
  } cases[] = {
      {"line feed", {"back", "get\\nput"}},
      {"ampersand", {"back & co", "get"}},
      {"bar", {"back", "get | put"}},
      {"direction", {"back", "get [Inbound]"}},
      {"outbound", {"back", "send [Outbound] now"}},
      {"leading blank", {"back", " get"}},
      {"trailing blank", {"back ", "get"}},
      {"line feed in the end-point", normal, "entry\\nx"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    TempDir dir("unstorable");
    write_file(dir.path() + "/a.json", document({c.child, normal, c.child}, c.root_op));
    const bool all_unstorable = c.root_op != "entry";
    const std::string key = all_unstorable ? "front_entry\nx" : "front_entry";
    const std::string cchain = dir.path() + "/CallChain/" + key + ".cchain";
    const std::string issue = "Chain of end-point '" + key +
                              "' not stored: a name in it cannot be written to a "
                              "call-chain file";
    std::string first;
    fs::file_time_type written;
    for (int run = 1; run <= 3; ++run) {
      SCOPED_TRACE(run);
      const auto r = run_vandrel({dir.path()});
      ASSERT_EQ(r.status, 0) << r.err;
      EXPECT_EQ(r.err, "");
      // (As text: the end-point's name may hold a line feed.)
      const std::string found = section_text(read_file(dir.path() + "/report.txt"), "Issues");
      const size_t at = found.find(issue);
      EXPECT_NE(at, std::string::npos) << found;
      EXPECT_EQ(found.find(issue, at + 1), std::string::npos) << found;
      if (all_unstorable) {
        // Not one chain of the end-point can be stored: it gets no file.
        EXPECT_TRUE(fs::is_empty(dir.path() + "/CallChain"));
        continue;
      }
      if (run == 1) {
        first = read_file(cchain);
        written = fs::last_write_time(cchain);
        EXPECT_EQ(lines_of(first),
                  (std::vector<std::string>{"front/entry [Inbound] & & ",
                                            "front/entry [Inbound] | back/get [Outbound] & &  "
                                            "*LEAF*"}));
      } else {
        EXPECT_EQ(read_file(cchain), first);
        EXPECT_EQ(fs::last_write_time(cchain), written);
      }
    }
  }
}

// Two runs at once on different traces of one end-point, sharing the call-chain folder, round
// after round: the file ends up with every chain of every run.
TEST(CallChainFilesRun, RunsSharingTheFolderAtOnceKeepEveryChain) {
  TempDir dir("shared_folder");
  const std::string chains = dir.path() + "/chains";
  fs::create_directory(chains);
  constexpr int kRounds = 4;
  constexpr int kChildren = 150;
  std::vector<std::string> expected = {"front/entry [Inbound] & & "};
  for (int round = 0; round < kRounds; ++round) {
    std::vector<std::string> inputs;
    for (int side = 0; side < 2; ++side) {
      const std::string input =
          dir.path() + "/in" + std::to_string(round) + "_" + std::to_string(side);
      fs::create_directory(input);
      std::vector<Child> children;
      for (int i = 0; i < kChildren; ++i) {
        const std::string op =
            "op" + std::to_string(round) + "_" + std::to_string(side) + "_" + std::to_string(i);
        children.push_back({"back", op});
        expected.push_back("front/entry [Inbound] | back/" + op + " [Outbound] & &  *LEAF*");
      }
      write_file(input + "/a.json", document(children));
      inputs.push_back(input);
    }
    StartedRun one({"-c", chains, inputs[0]});
    StartedRun two({"-c", chains, inputs[1]});
    const auto first = one.wait();
    const auto second = two.wait();
    ASSERT_EQ(first.status, 0) << first.err;
    ASSERT_EQ(second.status, 0) << second.err;
  }
  std::vector<std::string> found = lines_of(read_file(chains + "/front_entry.cchain"));
  EXPECT_EQ(found.size(), expected.size());
  std::sort(found.begin(), found.end());
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(found, expected);
  // The lock file goes with the lock.
  EXPECT_EQ(std::distance(fs::directory_iterator(chains), fs::directory_iterator()), 1);
}

// A call-chain file the user running vandrel may not read stays as it is, and the run says so;
// the run itself goes on with the chains of its own traces.
TEST(CallChainFilesRun, FileThatCannotBeReadIsKept) {
  TempDir dir("unreadable");
  const std::string folder = dir.path() + "/run";
  fs::create_directories(folder + "/CallChain");
  write_file(folder + "/a.json", document({{"back", "get"}, {"back", "put"}}));
  const std::string cchain = folder + "/CallChain/front_entry.cchain";
  const std::string content =
      "front/entry [Inbound] & & \nfront/entry [Inbound] | back/old [Outbound] & &  *LEAF*";
  write_file(cchain, content);
  ::chmod(cchain.c_str(), 0);
  // Where the test is root, vandrel runs as another user, who may write the folders.
  for (const std::string& f : {dir.path(), folder, folder + "/CallChain"}) ::chmod(f.c_str(), 0777);

  for (int run = 1; run <= 2; ++run) {
    const auto r = StartedRun({folder}, "", true).wait();
    if (r.status == 126 || r.status == 127) GTEST_SKIP() << "cannot run as another user here";
    ASSERT_EQ(r.status, 0) << r.err;
    EXPECT_EQ(issues(folder),
              (std::vector<std::string>{
                  "Loading of entry 'front_entry' failed with error: Permission "
                  "denied (os error 13)",
                  "Call-chain file '" + cchain + "' kept as it is: it could not be read"}));
    EXPECT_EQ(read_file(cchain), content);
    EXPECT_EQ(fs::status(cchain).permissions(), fs::perms::none);
  }
}

}  // namespace
}  // namespace vandrel
