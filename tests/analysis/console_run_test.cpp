// Whole runs of the built executable on names that carry control characters (ESC, BEL, NUL, a
// line feed, C1 controls): standard output and standard error show them escaped, while
// report.txt, the CSV files and the call-chain files keep their bytes.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>

#include "support/run_binary.h"

namespace vandrel {
namespace {
namespace fs = std::filesystem;
using namespace std::string_literals;
using testing_support::read_file;
using testing_support::run_vandrel;
using testing_support::TempDir;
using testing_support::write_file;

// The end-point front<ESC>[2J/<root> (server) calls front<ESC>[2J/call (client), which calls
// back<NUL>end/work<U+009B> (server). `root` is written into the JSON as it is.
std::string document(const std::string& root) {
  auto span = [](const std::string& id, const std::string& parent, const std::string& op,
                 const std::string& process, const std::string& kind, int offset) {
    std::string s = R"({"traceID":"t1","spanID":")" + id + R"(","operationName":")" + op +
                    R"(","references":[)";
    if (!parent.empty()) s += R"({"refType":"CHILD_OF","traceID":"t1","spanID":")" + parent + "\"}";
    return s + R"(],"startTime":)" + std::to_string(1'700'000'000'000'000 + offset) +
           R"(,"duration":100,"tags":[{"key":"span.kind","type":"string","value":")" + kind +
           R"("}],"logs":[],"processID":")" + process + "\"}";
  };
  return R"({"data":[{"traceID":"t1","spans":[)" + span("a", "", root, "p1", "server", 0) + "," +
         span("b", "a", "call", "p1", "client", 10) + "," +
         span("c", "b", "work\\u009b", "p2", "server", 20) +
         R"(],"processes":{"p1":{"serviceName":"front\u001b[2J","tags":[]},)"
         R"("p2":{"serviceName":"back\u0000end","tags":[]}}}],"total":0,"limit":0,"offset":0})";
}

// Whether `text` holds a control byte other than the line feeds that end its lines, or a C1
// control in UTF-8.
bool has_raw_control(const std::string& text) {
  for (size_t i = 0; i < text.size(); ++i) {
    const auto b = static_cast<unsigned char>(text[i]);
    if ((b < 0x20 && b != '\n') || b == 0x7F) return true;
    if (b == 0xC2 && i + 1 < text.size() && static_cast<unsigned char>(text[i + 1]) < 0xA0)
      return true;
  }
  return false;
}

TEST(ConsoleRun, ControlCharactersOfNamesAreEscapedOnTheConsoleAndKeptInFiles) {
  TempDir dir("console");
  // The input folder's name reaches standard output and report.txt in the first Summary line.
  const std::string folder_name = "in\x1b[31m\x07\n\xc2\x9b";
  const std::string folder = dir.path() + "/" + folder_name;
  fs::create_directory(folder);
  write_file(folder + "/t.json", document("GET\\u0007\\u0086"));

  const auto r = run_vandrel({folder});
  ASSERT_EQ(r.status, 0) << r.err;
  const std::string shown = dir.path() + "/in\\u001b[31m\\u0007\\u000a\\u009b";
  EXPECT_NE(r.out.find("Reading all traces from folder: " + shown + "\n"), std::string::npos)
      << r.out;
  EXPECT_NE(r.out.find("Reading a Jaeger-trace from '" + shown + "/t.json'\n"), std::string::npos);
  EXPECT_FALSE(has_raw_control(r.out)) << r.out;
  // One line on the terminal for each line printed.
  EXPECT_EQ(std::count(r.out.begin(), r.out.end(), '\n'), 9) << r.out;
  EXPECT_EQ(r.err, "");

  EXPECT_NE(read_file(folder + "/report.txt").find("Reading all traces from folder: " + folder),
            std::string::npos);
  const std::string endpoint = "front\x1b[2J_GET\x07\xc2\x86";
  const std::string csv = read_file(folder + "/Stats/" + endpoint + ".csv");
  EXPECT_NE(csv.find("back\0end/work\xc2\x9b; "s), std::string::npos) << csv;
  const std::string chains = read_file(folder + "/CallChain/" + endpoint + ".cchain");
  EXPECT_NE(chains.find("front\x1b[2J/GET\x07\xc2\x86 [Inbound] | front\x1b[2J/call [Outbound] | "
                        "back\0end/work\xc2\x9b [Inbound] & &  *LEAF*"s),
            std::string::npos)
      << chains;
}

// A NUL in the end-point's name: its CSV file cannot be named, and then neither can its
// call-chain file. Both messages reach standard error, the name escaped in the first and the
// line break between them kept.
TEST(ConsoleRun, FatalMessageShowsTheNameEscapedAndKeepsItsOwnLineBreaks) {
  TempDir dir("console_fatal");
  write_file(dir.path() + "/t.json", document("GET\\u0007 \\u009b\\u0000x"));
  const auto r = run_vandrel({dir.path()});
  EXPECT_EQ(r.status, 101);
  const std::string folder = fs::canonical(dir.path()).string();
  EXPECT_EQ(r.err, "Writing to file '" + folder +
                       "/Stats/front\\u001b[2J_GET\\u0007 \\u009b\\u0000x.csv' failed with "
                       "error: file name contained an unexpected NUL byte\n"
                       "Failed to write cchain-files.\n");
  EXPECT_FALSE(has_raw_control(r.out)) << r.out;
  // The run-wide statistics before the failure name the end-point with its bytes.
  const std::string csv = read_file(folder + "/Stats/cummulative_trace_stats_uncorrected.csv");
  EXPECT_NE(csv.find("front\x1b[2J/GET\x07 \xc2\x9b\0x"s), std::string::npos) << csv;
}

}  // namespace
}  // namespace vandrel
